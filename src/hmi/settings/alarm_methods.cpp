#include "hmi/settings/methods.h"
#include "hmi/settings/saved.h"

namespace morva::hmi {

void RegisterAlarmMethods(const Context& context) {
    using sm::alarm::Code;
    ws::Methods& methods = context.Clients.Methods;
    sm::alarm::Store& alarms = context.State.Alarms;
    files::Store& files = context.State.Files;

    methods.HookInvoke("GetActiveAlarms", alarms, &sm::alarm::Store::Active);
    methods.HookInvoke("AckAlarms", alarms, &sm::alarm::Store::AckAll);
    // The history is short, so it is never sent in pages.
    methods.HookInvoke("ReadAlarms", [&alarms](std::int64_t /*skip*/, std::int64_t /*count*/) { return alarms.All(); });
    methods.HookInvoke("TestAlarms", [&alarms](bool first, bool second) {
        first ? alarms.Set(Code::Test1) : alarms.Reset(Code::Test1);
        second ? alarms.Set(Code::Test2) : alarms.Reset(Code::Test2);
    });

    methods.HookInvoke("LoadAlarmSettings", [&files] { return files.Load<dtos::AlarmSettings>(); });
    methods.HookInvoke("LoadAlarmDefaults", [] { return dtos::AlarmSettings(); });
    methods.HookInvoke("SaveAlarmSettings", [&context, &files, &alarms](const dtos::AlarmSettings& settings) {
        const Result<> saved = files.Save(settings);
        if (saved) alarms.SetInhibitedCodes(settings.Inhibit);
        return AnswerOnceTried(context.State.Writer, saved);
    });
}

}  // namespace morva::hmi
