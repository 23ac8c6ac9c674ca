// The scan's commands in the command table: the list, the dwells, the trigger, INITiate,
// ABORt and *TRG.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "instrument/commands.h"

namespace remote {

using ScanParameters = std::vector<std::string_view>;

// -221 naming the running scan, for a command that it refuses.
[[noreturn]] void RefuseDuringScan(const Context& c);

void SetScanList(const ScanParameters& p, Context& c, std::string& answer);
void ScanList(const ScanParameters& p, Context& c, std::string& answer);
void ScanSize(const ScanParameters& p, Context& c, std::string& answer);
void SetDwell(const ScanParameters& p, Context& c, std::string& answer);
void Dwell(const ScanParameters& p, Context& c, std::string& answer);
void SetTriggerSource(const ScanParameters& p, Context& c, std::string& answer);
void TriggerSourceQuery(const ScanParameters& p, Context& c, std::string& answer);
void SetTriggerTimer(const ScanParameters& p, Context& c, std::string& answer);
void TriggerTimer(const ScanParameters& p, Context& c, std::string& answer);
void SetTriggerCount(const ScanParameters& p, Context& c, std::string& answer);
void TriggerCount(const ScanParameters& p, Context& c, std::string& answer);
void Initiate(const ScanParameters& p, Context& c, std::string& answer);
void Abort(const ScanParameters& p, Context& c, std::string& answer);
void ScanTrigger(const ScanParameters& p, Context& c, std::string& answer);

}  // namespace remote
