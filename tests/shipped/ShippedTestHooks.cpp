// The hooks only tests use, as a shipped build has them: none. Compiled
// without them, the calls that hold up or wait for the convolution loader,
// the update service's counters for tests, and the manual viewer's watchdog
// ticked by hand, do not exist, so nothing of
// the instrument can make one.

#include "dsp/ConvolutionLoader.h"
#include "ui/settings/KelmUpdate.h"
#include "ui/settings/ManualViewer.h"

namespace
{
template <typename Loader>
constexpr bool canBeHeld = requires (Loader& loader) { loader.setHeld (true); };

template <typename Loader>
constexpr bool canBeWaitedFor = requires (const Loader& loader) { loader.waitUntilDone (0); };

template <typename Viewer>
constexpr bool watchdogTickedByHand = requires (Viewer& viewer) { viewer.tickWatchdogByHand(); };

template <typename Service>
constexpr bool countsWaitsForTests = requires (Service& service) { service.writesThatWaitedForTests.load(); };
} // namespace

static_assert (! canBeHeld<Kelmora::ConvolutionLoader>, "a shipped build's convolution loader cannot be held up");
static_assert (! canBeWaitedFor<Kelmora::ConvolutionLoader>, "a shipped build's convolution loader cannot be waited for");
static_assert (! countsWaitsForTests<KelmUpdate::Service>, "a shipped build's update service counts nothing for tests");
static_assert (! watchdogTickedByHand<Kelmora::ManualViewer>, "a shipped build's manual viewer ticks its own watchdog");
