// The hosted engine as a test double: every hosted route the console pages call answers plain, plausible
// JSON of the right shape made from the request (the pages working, not analytics), with "compute_ms",
// "version" and, when asked, a certificate digest. Test programs only.
#pragma once

#include "http_double.h"

namespace tn::testing {

// Registers "/hosted/<route>" on the double for the routes the landed hosted handlers do not serve, and the
// module list; call after addHostedHandlers so that those stay.
void addHostedWorld(HttpDouble& http);

// The module list the double serves: the built-in slugs and one unknown module.
Json hostedModuleList();

}  // namespace tn::testing
