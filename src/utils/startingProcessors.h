#pragma once
// The processors the process was allowed to run on when it started.
//
// With OMP_PROC_BIND or OMP_PLACES the OpenMP runtime binds the first thread to its first
// place while the program is loaded, before main: from then on that thread, and a program
// it executes, sees one processor. The set is taken before any library is initialised, so
// that the run counts the processors it may use, and the restart that sets the runtime's
// settings starts the program again on all of them.

//! the number of processors of the set the process started with; 0 when it is not known
int processorsAtStart();

//! binds the calling thread to the set the process started with (before a restart, which
//! the executed program inherits); false when the set is not known or cannot be set
bool bindToProcessorsAtStart();
