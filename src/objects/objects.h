#pragma once

#include <any>
#include <string_view>
#include <vector>

#include "ws/stream/stream.h"

namespace morva::objects {

/// The stream topic on which changes go out.
inline constexpr std::string_view Topic = "objects";

/// A named value that every browser sees as soon as it changes. Owned by the dispatcher.
class Object {
public:
    enum class Access { Anyone, ServerOnly };

    Object(ws::stream::Topics& topics, std::vector<Object*>& table, std::string_view id,
           Access access = Access::Anyone);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /// An equal value sends nothing and costs only the comparison, so a controller may set its status on every tick.
    template <class T>
    void Set(const T& next, bool force = false) {
        const T* held = Get<T>();
        if (held && !force && codec::Equal(*held, next)) return;
        store(codec::Encode(next), force);
        typed = next;
    }

    void Clear(bool force = false);

    /// Null when the object holds nothing, or something that a client has put there.
    template <class T>
    const T* Get() const {
        return std::any_cast<T>(&typed);
    }

    bool IsNil() const { return value.IsNull(); }
    std::string_view Id() const { return id; }
    const codec::Value& AsValue() const { return value; }
    bool ServerOnly() const { return access == Access::ServerOnly; }

private:
    void store(codec::Value next, bool force);

    ws::stream::Topics& topics;
    const std::string_view id;
    const Access access;
    codec::Value value;
    std::any typed;
};

/// All live objects. Each is set by the package that owns its record.
class Objects {
    ws::stream::Topics& topics;
    std::vector<Object*> table;

public:
    explicit Objects(ws::stream::Topics& topics);

    /// Every id with its value: the first item of a client's stream.
    codec::Value All() const;

    void HandleChangeFromClient(std::string_view id, const codec::Value& value);

    Object QuodraInfo{topics, table, "QuodraInfo_v2"};
    Object AutoStatus{topics, table, "AutoStatus"};
    Object AutoUpdate{topics, table, "AutoUpdate"};
    Object Message{topics, table, "Message"};
    Object AirCycleStatus{topics, table, "AirCycleStatus"};
    Object SteampotStatus{topics, table, "SteampotStatus"};
    Object ModemStatus{topics, table, "ModemStatus"};
    Object WifiStatus{topics, table, "WifiStatus"};
    Object DefrostStatus{topics, table, "DefrostStatus"};
    Object DefrostFactors{topics, table, "DefrostFactors"};
    Object SFCycleResult{topics, table, "SFCycleResult"};
    Object AutoStartStatus{topics, table, "AutoStartStatus"};
    Object PhoneAccess{topics, table, "PhoneAccess"};
    Object General{topics, table, "General"};
    Object Equipment{topics, table, "Equipment"};
    Object ProgramNames{topics, table, "ProgramNames"};
    Object ServiceCertificate{topics, table, "ServiceCertificate", Object::Access::ServerOnly};
    Object AgentLink{topics, table, "AgentLink", Object::Access::ServerOnly};
};

}  // namespace morva::objects
