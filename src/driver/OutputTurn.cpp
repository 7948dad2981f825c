#include "driver/OutputTurn.h"

namespace demomend
{
namespace
{
	thread_local IOutputTurn* t_Turn = nullptr;
}

IOutputTurn* SetThreadOutputTurn(IOutputTurn* turn)
{
	IOutputTurn* previous = t_Turn;
	t_Turn = turn;
	return previous;
}

bool WaitForOutputTurn()
{
	return t_Turn ? t_Turn->WaitForTurn() : true;
}
} // namespace demomend
