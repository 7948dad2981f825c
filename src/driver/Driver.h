#pragma once

#include <string>

namespace demomend
{
// The program: parses the options, then runs the pass on the one demo given
// with -i or, for a ".txt" input, on every demo its lines name. Returns the
// exit status: 0 done, 1 usage, open or write error, 2 after an exception was
// reported (a malformed demo).
int RunDriver(int argc, char* argv[]);

// List-file mode: every line of the list names a demo, relative to the list's
// folder unless absolute; each is written to a "repaired" folder beside it.
// Stops at the first demo whose pass does not return 0 and returns that.
int ProcessListFile(const std::string& listPath);

// Folder mode: every demo FindDemos finds under the folder, as the lines of a
// list; a folder without demos is an error (1). Ends with the batch summary.
int ProcessFolder(const std::string& folderPath);
} // namespace demomend
