#pragma once

#include <cstddef>
#include <functional>
#include <string>

// One demo of a batch: where it is read from and where its repaired copy goes.
struct BatchDemo
{
	std::string m_DemoPath;
	std::string m_OutputFolder; // created when the demo's turn comes
	std::string m_OutputPath;
};

// Runs the pass on the demos of a list, in order, `jobs` at a time. What is
// printed, the files written and the status are those of running them one
// after the other: each demo's console output is held until every demo
// before it is done (see HeldOutput), its output folder is made and its
// repaired demo written only in its turn, and the batch stops at the first
// demo, in order, that does not return 0. With one job every pass runs on
// the calling thread, as it is.
class DemoBatch
{
public:
	// The next demo in order; false after the last.
	using Source = std::function<bool(BatchDemo&)>;

	// Console text a pass not yet due may hold before it waits.
	static constexpr size_t DefaultHeldOutputLimit = size_t(4) << 20;

	explicit DemoBatch(unsigned jobs, size_t heldOutputLimit = DefaultHeldOutputLimit)
		: m_Jobs(jobs < 1 ? 1 : jobs), m_HeldOutputLimit(heldOutputLimit)
	{
	}

	// Returns 0 if every demo was done, or the status of the first that was
	// not (1: it could not be read or written, 2: it is malformed, or its
	// output folder could not be made).
	int Run(const Source& next);

private:
	int RunInline(const Source& next);
	int RunParallel(const Source& next);

	unsigned m_Jobs;
	size_t m_HeldOutputLimit;
};
