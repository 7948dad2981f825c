#pragma once

namespace demomend
{
// Sets the C allocator up for the tool's passes, several of which may run at
// once on threads of a batch, each from an arena of its own: memory a pass
// frees stays with its arena for the next pass instead of going back to the
// system, buffers of a demo's size (its bytes, the output) come from the
// arena rather than from a mapping of their own, and an arena's heap is
// opened for use in one step. Returning, mapping and opening memory each
// take the process's lock of its address space (and unmapping makes every
// core running a thread of it drop its address translations), so that one
// job doing it stalls the page faults of all the others; reused memory is
// also not faulted in again. Where the allocator has no such settings this
// does nothing. Call it before the first allocation that matters, once.
void ConfigureAllocatorForPasses();
} // namespace demomend
