// One monitor per folder: a monitor that would sample a folder, or write a
// metrics file, that another running monitor has already claimed does not
// start. Two monitors on one folder would interleave their rows in one
// benchcsv.log, and their totals in one metrics file.
#ifndef RIRAVUVAVU_MONITOR_CLAIMS_H_
#define RIRAVUVAVU_MONITOR_CLAIMS_H_

#include <string>

#include "platform/claim.h"

// Claims the working folder and, when metrics_path names one, the metrics
// file, for as long as the process runs. False when another monitor holds
// either: standard error has said which and who. A claim that cannot be
// taken at all (no permission to open the folder) is said on standard error
// and does not keep the monitor from its work.
bool claim_folder_and_metrics_file(const char* metrics_path);

// What standard error says when `claim` did not give `what` ("samples
// /srv/bench", "writes the metrics file x.prom") to this monitor; empty when
// it did.
std::string claim_text(const Claim& claim, const std::string& what);

#endif  // RIRAVUVAVU_MONITOR_CLAIMS_H_
