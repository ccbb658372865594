/*
 * Claims the working folder and then, when a path is given, the metrics file, and writes each
 * claim's text to standard error; a granted claim's text is empty, so nothing is written for it.
 * Only a claim held by another monitor makes the result false; a claim that is not possible is
 * reported and the monitor goes on.
 */
#include "monitor/claims.h"

#include <cstdio>
#include <string>

#include "monitor/reasons.h"

std::string claim_text(const Claim& claim, const std::string& what) {
  switch (claim.outcome) {
    case ClaimOutcome::kClaimed:
      return {};
    case ClaimOutcome::kHeldByAnother: {
      // A holder of 0 gives no process number, so the text names no process.
      const std::string other =
          claim.holder != 0 ? "another monitor (process " + std::to_string(claim.holder) + ")"
                            : "another monitor";
      return "riravuvavu: " + other + " already " + what + "; this one does not start\n";
    }
    case ClaimOutcome::kNotPossible:
      return "riravuvavu: " + claim.reason + "; a second monitor that " + what +
             " would not be noticed\n";
  }
  // Reached only for an outcome value outside the three cases.
  return {};
}

bool claim_folder_and_metrics_file(const char* metrics_path) {
  const Claim folder = platform_claim_working_folder();
  std::fputs(claim_text(folder, "samples " + working_folder()).c_str(), stderr);
  // A folder held elsewhere ends here, before the metrics file is tried.
  if (folder.outcome == ClaimOutcome::kHeldByAnother) return false;
  // A null or empty path means no metrics file, so there is nothing more to claim.
  if (metrics_path == nullptr || metrics_path[0] == '\0') return true;
  const Claim metrics = platform_claim_file(metrics_path);
  std::fputs(claim_text(metrics, "writes the metrics file " + std::string(metrics_path)).c_str(),
             stderr);
  return metrics.outcome != ClaimOutcome::kHeldByAnother;
}
