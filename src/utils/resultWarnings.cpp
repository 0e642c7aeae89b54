/*
 * Keeps the distinct summary lines of result-changing warnings, in the order first noted, under
 * one mutex, and prints them as an indented list under a heading.
 */
#include "utils/resultWarnings.h"

#include <algorithm>
#include <mutex>

#include "utils/tervaneCout.h"

namespace {

std::mutex keptMutex;
std::vector<std::string> kept;

}  // namespace

void noteResultChangingWarning(const std::string& line) {
  const std::lock_guard<std::mutex> lock(keptMutex);
  // A warning raised once per atom or per file is summed up once.
  if (std::find(kept.begin(), kept.end(), line) == kept.end()) kept.push_back(line);
}

std::vector<std::string> resultChangingWarnings() {
  const std::lock_guard<std::mutex> lock(keptMutex);
  return kept;
}

void printResultChangingWarnings() {
  // A copy taken under the lock, so the printing below holds no mutex.
  const std::vector<std::string> lines = resultChangingWarnings();
  if (lines.empty() || !tervaneCoutPtr) return;
  // The heading starts on its own line even when the log's last write left a line open.
  if (!runLogAtLineStart()) *tervaneCoutPtr << '\n';
  *tervaneCoutPtr << "Warnings above that change the results (docs/guide.md explains them):\n";
  for (const std::string& line : lines) *tervaneCoutPtr << "  - " << line << '\n';
  *tervaneCoutPtr << std::flush;
}
