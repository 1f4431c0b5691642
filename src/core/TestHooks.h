#pragma once

// Builds made for tests (the CMake option KELMORA_TEST_HOOKS) compile in the
// few hooks only tests use: the update check's address and certificate
// overrides, the convolution loader's hold and wait, and the manual viewer's
// watchdog ticked by hand. A shipped build has none of them, so nothing in
// the instrument can reach one.
#ifndef KELMORA_TEST_HOOKS
 #define KELMORA_TEST_HOOKS 0
#endif
