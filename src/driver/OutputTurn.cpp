/*
 * Keeps both settings per thread, so passes running at once neither share nor lock them.
 */
#include "driver/OutputTurn.h"

namespace demomend
{
namespace
{
	thread_local IOutputTurn* t_Turn = nullptr;
	thread_local bool t_MakesOutputFolders = false;
}

IOutputTurn* SetThreadOutputTurn(IOutputTurn* turn)
{
	// The pointer is not owned: its turn must outlive its stay here.
	IOutputTurn* previous = t_Turn;
	t_Turn = turn;
	return previous;
}

bool WaitForOutputTurn()
{
	return t_Turn ? t_Turn->WaitForTurn() : true;
}

void SetThreadMakesOutputFolders(bool makes)
{
	t_MakesOutputFolders = makes;
}

bool OutputFoldersAreMade()
{
	return t_MakesOutputFolders;
}
} // namespace demomend
