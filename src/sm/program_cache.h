#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config/store.h"
#include "sm/shared/program.h"

namespace morva::sm {

/// The programs that the controllers have asked for, so that each has one identity. Owned by the dispatcher.
class ProgramCache {
public:
    explicit ProgramCache(const config::Programs& store) : store(store) {}

    /// None when it cannot be loaded; the next call tries again.
    Program Get(std::string_view kind, const std::string& slot);
    /// A program of defaults for a storage, proofing or automatic program that cannot be loaded, with its alarm.
    /// Nobody gets it through Get, but it is the record that a save of its slot replaces.
    Program StandIn(std::string_view kind, const std::string& slot);

    // `name` is the kind and the slot, joined by a slash.

    /// Returns the record that it replaces: none for a program that nobody has asked for.
    Program Replace(const std::string& name, Program saved);
    /// Nobody gets the program any more. Whoever still runs it is told when its slot is saved again.
    void Delete(const std::string& name);

private:
    struct Entry {
        Program Record;
        bool Deleted = false;
    };

    Program load(std::string_view kind, const std::string& slot) const;

    const config::Programs& store;
    std::map<std::string, Entry> entries;
};

/// None unless it is a program that has been saved.
Program SavedProgram(const config::ChangeEvent& event);

}  // namespace morva::sm
