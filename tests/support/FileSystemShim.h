#pragma once
// Ways a test's child process can be made to see the file system as on other machines, through
// a library preloaded into it (FailLocks in TestSupport.h is another).
#include <sys/types.h>

class QProcessEnvironment;

namespace test {

// Makes a child started with Environment keep a file it removes while it still has it open
// under a hidden name beside it, as FUSE (".fuse_hidden…") and NFS (".nfs…") do.
void HideRemovedOpenFiles(QProcessEnvironment& Environment);
// Makes a child started with Environment take User for its user id, so that what the real user
// owns counts as another user's.
void PretendUser(QProcessEnvironment& Environment, uid_t User);

} // namespace test
