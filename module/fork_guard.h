// Telling an object made before fork() from one made in this process.
#pragma once

// Counts forks since import: each child of fork() starts with one more than
// its parent had at that moment, so an object that recorded another count was
// made by an ancestor. One atomic read, where getpid() would be a system call
// on every method call.
unsigned OrvelForkGeneration();

// Starts counting; once per process, at import.
void OrvelWatchForks();
