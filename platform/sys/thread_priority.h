#pragma once
// Threads that work behind the window (reading and writing the user's files, decoding pictures,
// fetching) take a processor when no thread of normal priority wants it: one that wakes never
// takes the processor from the window's thread in the middle of a frame.

namespace mavo::sys {

// Makes the calling thread such a thread: batch scheduling (its wake-ups preempt no one) at a
// lower priority. Best effort: where the system refuses, the thread stays as it was. Threads and
// processes it starts afterwards inherit both. Not for threads that play media.
void work_behind_the_window();

}  // namespace mavo::sys
