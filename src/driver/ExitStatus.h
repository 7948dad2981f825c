#pragma once

namespace demomend
{
// The tool's exit statuses, also what the per-file pass returns.
inline constexpr int StatusOk = 0;
// A demo could not be read or its output not be written, or the command
// line was wrong.
inline constexpr int StatusError = 1;
// A demo is malformed (its pass ended with an exception) or could not be
// kept whole.
inline constexpr int StatusMalformed = 2;
// With --verify, a demo was processed but the decoded values of one of its
// messages do not give its recorded bits back.
inline constexpr int StatusVerifyDifferent = 3;
} // namespace demomend
