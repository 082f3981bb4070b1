#pragma once

// Giving freed heap memory back to the system.
//
// Memory that a program frees stays with the allocator for later use, so a
// process that let go of a large structure piece by piece stays as large as
// at its peak: the freed pieces lie between others still in use. Handing the
// whole free pages among them back lets something new grow in their place
// without growing the process.

namespace velk {

// Hands the whole pages of freed heap memory back to the system. Costs a walk
// over the allocator's free lists, so it is for after a large structure was
// freed, not for every small release. Does nothing where the C library has
// no such call. Cannot fail.
void release_free_memory() noexcept;

} // namespace velk
