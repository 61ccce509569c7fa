#pragma once

#include "hmi/nettest/probes.h"

namespace morva::hmi::nettest {

/// Takes a run through all its steps, from the cable outward.
void Execute(Run& run, ServiceCertificates& certificates);

}  // namespace morva::hmi::nettest
