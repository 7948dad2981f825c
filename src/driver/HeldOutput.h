#pragma once

#include "console/Console.h"
#include "console/IConsoleBackend.h"
#include "driver/OutputTurn.h"

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace demomend
{
// The console output of one pass of a batch that runs several at once, and
// its turn. Until the demo's turn the text of its flushes is held, in order
// and per C stream; at its turn the batch releases it, and from then on
// every flush goes straight to the console. A pass whose held text reaches
// the limit waits in its next flush until its turn, so that a long trace
// never piles up in memory. Once cancelled (the batch stopped before this
// demo) text is dropped and nothing waits.
class HeldOutput final : public cc::IConsoleBackend, public IOutputTurn
{
public:
	explicit HeldOutput(size_t limit) : m_Limit(limit) {}

	// The pass's side: a flush of its console streams.
	void Write(std::FILE* stream, std::string_view bytes) override;
	bool WaitForTurn() override;

	// The batch's side. Release writes the held text to the console and lets
	// the pass write its own from then on.
	void Release();
	void Cancel();

private:
	enum class State
	{
		Held,
		Streaming,
		Cancelled,
	};

	// A stretch of m_Text bound for one C stream, up to m_End.
	struct Run
	{
		std::FILE* m_Stream;
		size_t m_End;
	};

	const size_t m_Limit;
	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	State m_State = State::Held;
	std::string m_Text;
	std::vector<Run> m_Runs;
};
} // namespace demomend
