/*
 * Buffers a pass's console text until its turn, then lets it through. One mutex guards the state,
 * the text and its runs. Each state change wakes both blocked writers and WaitForTurn.
 */
#include "driver/HeldOutput.h"

#include "console/Console.h"
#include "console/IConsoleBackend.h"

namespace demomend
{
void HeldOutput::Write(std::FILE* stream, std::string_view bytes)
{
	if (bytes.empty())
		return;
	std::unique_lock lock(m_Mutex);
	// Held text beyond the limit waits for the turn; a single flush larger
	// than the limit is taken whole when nothing else is held.
	m_Changed.wait(lock, [&] {
		return m_State != State::Held || m_Text.empty() || m_Text.size() + bytes.size() <= m_Limit;
	});

	switch (m_State)
	{
	case State::Cancelled:
		return;
	case State::Streaming:
		cc::WriteToConsole(stream, bytes);
		return;
	case State::Held:
		m_Text.append(bytes);
		// Flushes of 3 and 2 bytes to stdout, then 4 to stderr, leave two runs, ending at 5 and 9.
		if (!m_Runs.empty() && m_Runs.back().m_Stream == stream)
			m_Runs.back().m_End = m_Text.size();
		else
			m_Runs.push_back({ stream, m_Text.size() });
		return;
	}
}

bool HeldOutput::WaitForTurn()
{
	std::unique_lock lock(m_Mutex);
	m_Changed.wait(lock, [&] { return m_State != State::Held; });
	return m_State == State::Streaming;
}

void HeldOutput::Release()
{
	std::lock_guard lock(m_Mutex);
	size_t begin = 0;
	for (const Run& run : m_Runs)
	{
		// Written under the lock, so that no later flush overtakes the held text.
		cc::WriteToConsole(run.m_Stream, std::string_view(m_Text).substr(begin, run.m_End - begin));
		begin = run.m_End;
	}
	m_State = State::Streaming;
	// Swapping frees the buffer's memory, which clear() need not do.
	std::string().swap(m_Text);
	std::vector<Run>().swap(m_Runs);
	m_Changed.notify_all();
}

void HeldOutput::Cancel()
{
	std::lock_guard lock(m_Mutex);
	m_State = State::Cancelled;
	std::string().swap(m_Text);
	std::vector<Run>().swap(m_Runs);
	m_Changed.notify_all();
}
} // namespace demomend
