/*
 * Holds named values and relays their changes to the streams. Each object enters itself in a
 * shared table. The full listing and a client's change both go through that table.
 */
#include "objects/objects.h"

#include "utils/log.h"

namespace morva::objects {

Object::Object(ws::stream::Topics& topics, std::vector<Object*>& table, std::string_view id, Access access)
    : topics(topics), id(id), access(access) {
    table.push_back(this);
}

void Object::Clear(bool force) {
    typed.reset();
    store({}, force);
}

void Object::store(codec::Value next, bool force) {
    if (!force && next == value) return;
    value = std::move(next);
    if (topics.HasStreams(Topic)) topics.Relay(Topic, codec::Value::Object{{std::string(id), value}});
}

Objects::Objects(ws::stream::Topics& topics) : topics(topics) {
    ServiceCertificate.Set(codec::Value(codec::Value::Object{}));
}

codec::Value Objects::All() const {
    codec::Value all;
    for (const Object* object : table) all.Set(object->Id(), object->AsValue());
    return all;
}

// The value is set as a codec::Value, so a controller's Get of its own type then finds null until
// it sets the object again.
void Objects::HandleChangeFromClient(std::string_view id, const codec::Value& value) {
    const auto found = std::ranges::find(table, id, &Object::Id);
    if (found == table.end() || (*found)->ServerOnly()) {
        return Logf("[object] Unknown object with id {}", utils::Quote(id));
    }
    (*found)->Set(value);
}

}  // namespace morva::objects
