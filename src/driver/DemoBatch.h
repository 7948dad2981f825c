#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace demomend
{
// One demo of a batch: where it is read from and where its repaired copy and
// its export go.
struct BatchDemo
{
	std::string m_DemoPath;
	std::string m_OutputFolder; // the output's folder, made only when the demo is written
	std::string m_OutputPath;
	std::string m_ExportPath; // empty without --export
	// The folder the export must stay inside (-e of a batch): no link below
	// it is followed.
	std::string m_ExportFolder = {};
	// Set for an entry that is no demo to process (a list line that cannot
	// name one, a folder that cannot be read): the red line its turn prints,
	// and a second one with the system's reason if there is one. The entry
	// fails with status 1.
	std::string m_Refusal = {};
	std::string m_RefusalReason = {};
	// The number of its line in a list file (from 1); 0 for a demo of a folder.
	size_t m_ListLine = 0;
};

// What a batch did, for its summary.
struct BatchSummary
{
	struct Failure
	{
		std::string m_DemoPath;
		std::string m_Error; // the first line of its error
	};

	size_t m_Repaired = 0;  // repaired and written
	size_t m_Salvaged = 0;  // salvaged (and maybe repaired) and written
	size_t m_Unchanged = 0; // needed nothing
	std::vector<Failure> m_Failures;
	uint64_t m_InputBytes = 0; // of the demos processed
	double m_Seconds = 0;
	// Set when the batch stopped at a failing demo (the last failure) with
	// demos left after it: how many, if the batch knew its total.
	bool m_Stopped = false;
	size_t m_Left = 0;
	bool m_LeftKnown = false;

	size_t Processed() const { return m_Repaired + m_Salvaged + m_Unchanged + m_Failures.size(); }
};

// Runs the pass on the demos of a list, in order, `jobs` at a time. What is
// printed, the files written and the status are those of running them one
// after the other: each demo's console output is held until every demo
// before it is done (see HeldOutput), its output folder is made and its
// repaired demo written only in its turn, and the batch stops at the first
// demo, in order, that does not return 0 (unless it keeps going). With one
// job and no progress line every pass runs on the calling thread, as it is.
class DemoBatch
{
public:
	// The next demo in order; false after the last.
	using Source = std::function<bool(BatchDemo&)>;

	// Console text a pass not yet due may hold before it waits.
	static constexpr size_t DefaultHeldOutputLimit = size_t(4) << 20;

	struct Settings
	{
		unsigned m_Jobs = 1;
		// A failing demo does not stop the batch; the status is the worst.
		bool m_KeepGoing = false;
		// Draw the progress on the status line (a terminal's standard error).
		bool m_Progress = false;
		// The demos the source holds, for the progress; 0 if not known.
		size_t m_Total = 0;
		size_t m_HeldOutputLimit = DefaultHeldOutputLimit;
	};

	explicit DemoBatch(const Settings& settings);
	explicit DemoBatch(unsigned jobs, size_t heldOutputLimit = DefaultHeldOutputLimit);

	// Returns 0 if every demo was done; otherwise the status of the first
	// that was not (1: it could not be read or written, 2: it is malformed,
	// or its output folder could not be made), or with m_KeepGoing the worst
	// of all; 3 if every demo was done but --verify found a difference in
	// one.
	int Run(const Source& next);

	const BatchSummary& GetSummary() const { return m_Summary; }

private:
	int RunInline(const Source& next);
	// Runs the demos on m_Jobs worker threads (in DemoBatch.cpp).
	struct Parallel;
	int RunParallel(const Source& next);
	// Counts a finished demo; returns whether the batch goes on.
	bool Record(const BatchDemo& demo, int status, const struct DemoOutcome& outcome);
	void DrawProgress(size_t inFlight, const std::string& current);

	Settings m_Settings;
	BatchSummary m_Summary;
	int m_Status = 0;
	bool m_VerifyDifferent = false; // some demo's --verify found a difference
	double m_Start = 0;
	double m_LastDraw = -1;
};

// Prints the summary of a batch on cc::Out: one line of counts, bytes, time
// and speed, one line for each failed demo and, for a batch that stopped
// early, where.
void PrintBatchSummary(const BatchSummary& summary);
} // namespace demomend
