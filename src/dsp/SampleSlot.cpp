/*
 * Passes samples to the audio thread as raw entry pointers, while the list behind the lock keeps
 * the owning references. A submit stores the entry and then raises the generation; a commit
 * compares generations and copies the pending pointer to the committed one, which the getters
 * read. Sweeps run on each submit and on the timer, and spare both published entries.
 */
#include "dsp/SampleSlot.h"

#include <algorithm>

namespace Kelmora
{
SampleSlot::SampleSlot() = default;

SampleSlot::~SampleSlot()
{
    releaseTimer.stopTimer();
    committed.store (nullptr);
    pending.store (nullptr);
    retained.clear();
}

void SampleSlot::submit (std::shared_ptr<const SampleData> sample)
{
    const std::lock_guard<std::mutex> lock (retainedLock);
    // The argument itself holds a reference, so a listed sample being submitted again counts at
    // least two and survives this sweep.
    releaseUnusedLocked();

    Entry* entry = nullptr;
    if (sample != nullptr)
    {
        // A sample submitted again reuses its entry, so it is listed once.
        auto found = std::find_if (retained.begin(), retained.end(),
                                   [&] (const auto& e) { return e->sample == sample; });
        if (found != retained.end())
        {
            entry = found->get();
        }
        else
        {
            retained.push_back (std::make_unique<Entry> (Entry { std::move (sample) }));
            entry = retained.back().get();
        }
    }

    // Stored before the generation rises: in the other order a commit could record the new
    // generation with the old entry and miss this sample.
    pending.store (entry);
    generation.fetch_add (1);
    releaseTimer.startTimer (1000);
}

bool SampleSlot::commitPending() noexcept
{
    // Read before the pending entry. If a submit raises 5 to 6 in between, its entry may be
    // committed under 5, and the next call merely commits it again.
    const auto latest = generation.load();
    if (latest == committedGeneration)
        return false;

    committing.store (true);
    committed.store (pending.load());
    committing.store (false);
    committedGeneration = latest;
    return true;
}

const SampleData* SampleSlot::currentRaw() const noexcept
{
    const auto* entry = committed.load (std::memory_order_acquire);
    return entry != nullptr ? entry->sample.get() : nullptr;
}

std::shared_ptr<const SampleData> SampleSlot::current() const noexcept
{
    const auto* entry = committed.load (std::memory_order_acquire);
    return entry != nullptr ? entry->sample : nullptr;
}

std::shared_ptr<const SampleData> SampleSlot::getCurrent() const
{
    return current();
}

void SampleSlot::releaseUnused()
{
    const std::lock_guard<std::mutex> lock (retainedLock);
    releaseUnusedLocked();
}

void SampleSlot::releaseUnusedLocked()
{
    // Order matters: `pending` was stored before this check, so once the
    // audio thread is seen outside a commit it can only ever commit the
    // entry that is pending now, and `committed` tells what it holds.
    if (committing.load())
        return;

    const Entry* inUse[] = { pending.load(), committed.load() };

    retained.erase (std::remove_if (retained.begin(), retained.end(),
                                    [&] (const std::unique_ptr<Entry>& e)
                                    {
                                        if (e.get() == inUse[0] || e.get() == inUse[1])
                                            return false;
                                        // A count of one is the list's own reference.
                                        return e->sample == nullptr || e->sample.use_count() <= 1;
                                    }),
                    retained.end());

    if (retained.size() <= 1)
        releaseTimer.stopTimer();
}
}
