#pragma once
// Alternate signal stacks, so that a fault handler runs even when the faulting thread's own stack is
// used up (a stack overflow). The main thread gets one in static storage when the fault handler is
// installed. Every thread started with pthread_create in a program that links this part of the
// library gets one of its own for as long as its start routine runs: the library wraps
// pthread_create for that. A thread that already has an alternate stack (a sanitizer's runtime
// gives them) keeps it.
namespace Vollum::Platform
{

// Gives the calling thread the static alternate stack, unless it has one.
void InstallMainAlternateStack();

} // namespace Vollum::Platform
