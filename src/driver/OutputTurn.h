#pragma once

namespace demomend
{
// A batch that runs several passes at once lets each do all its work ahead
// of its turn except what lasts: the writing of its repaired demo waits until
// every demo before it in the batch is done, so that a batch that stops at a
// failing demo leaves exactly the files it would have left one demo at a time.
class IOutputTurn
{
public:
	virtual ~IOutputTurn() = default;

	// Blocks until it is this demo's turn. False if the batch stopped before
	// it: nothing may be written then.
	virtual bool WaitForTurn() = 0;
};

// Sets the turn that passes on the calling thread wait for (nullptr: none);
// returns the previous one.
IOutputTurn* SetThreadOutputTurn(IOutputTurn* turn);

// Waits for the calling thread's turn, if it has one; true at once on a
// thread without (a single demo, a batch run one demo at a time).
bool WaitForOutputTurn();

// Whether passes on the calling thread make the folders on the way to their
// output when they write it: those of a batch do, so that a "repaired"
// folder (or one under -O) appears only when a demo is written into it.
void SetThreadMakesOutputFolders(bool makes);
bool OutputFoldersAreMade();
} // namespace demomend
