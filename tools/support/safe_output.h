// Output files that may name the program's own input.
//
// A program that writes its output over the file it is still reading
// destroys it. When the output names the input (same device and inode,
// links followed), the output is written to a temporary file in the
// output's directory and renamed over the target only once it is complete;
// if the program ends before that, on any path, the temporary is removed and
// the input stays untouched.
//
//   const char *path = BeginSafeOutput(outputName, inputName);
//   ... write everything to path ...
//   if (!CommitSafeOutput()) ... report ...
//
// One output per process. An output that is not the input is written in
// place, as usual.
#ifndef TNW_SAFE_OUTPUT_H
#define TNW_SAFE_OUTPUT_H

// 1 when both paths exist and name the same file (device and inode, with
// symbolic links followed), else 0.
int SameFile(const char *a, const char *b);

// The path the program writes its output to: `target` itself, or, when
// `target` names one of `inputs` (a NULL-ended list), a new temporary file
// beside it with the target's permissions. NULL when the temporary cannot be
// made (errno tells why).
const char *BeginSafeOutput(const char *target, const char *const *inputs);

// One-input form.
const char *BeginSafeOutput(const char *target, const char *input);

// 1 when a temporary was in use and now replaces the target, or when none
// was needed; 0 when the rename failed (the temporary is then removed and
// the target left as it was).
int CommitSafeOutput();

// Removes the temporary, if any, and leaves the target as it was. Also run
// at process exit for an output never committed.
void AbandonSafeOutput();

#endif
