/*
 * Two tick-driven effects for the editor, plus the clock they share. The disco follower turns
 * smoothed bass and treble levels into hue offsets and gains for the shared theme, but only while
 * it holds the theme's single claim. The jostle opens a gesture on its parameters, eases them by
 * elapsed time and closes the gestures at the end. Both destructors undo what is still open: a
 * held tint or unfinished gestures.
 */
#include "ui/EditorAnimators.h"

#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace Animation
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

float stepToward (float& value, float target, float step)
{
    const float before = value;
    // Clamping at the target prevents overshoot: 0.9 toward 1.0 with step 0.25 lands on 1.0 and
    // returns about 0.1. The step must not be negative, or the value moves away.
    value = target > value ? juce::jmin (target, value + step) : juce::jmax (target, value - step);
    return std::abs (value - before);
}
} // namespace Animation

//==============================================================================
namespace
{
constexpr const char* discoOnMessage = "ZIVAD AROREZ IS IN THE HOUSE  (right-click CLEAR to send it home)";
constexpr const char* discoOffMessage = "Zivad Arorez has gone home.";
constexpr int discoMessageLength = 50;   // ticks, 2.5 s
} // namespace

DiscoAnimator::DiscoAnimator (Host h) : host (std::move (h)) {}

DiscoAnimator::~DiscoAnimator()
{
    release();
}

bool DiscoAnimator::isEnabled() const
{
    return host.enabled && host.enabled();
}

void DiscoAnimator::toggle()
{
    if (host.setEnabled)
        host.setEnabled (! isEnabled());

    messageTicks = discoMessageLength;
}

void DiscoAnimator::sendHome()
{
    if (! isEnabled())
        return;

    if (host.setEnabled)
        host.setEnabled (false);

    messageTicks = discoMessageLength;
    // Stepping now releases the tint at once instead of on the next tick.
    step();
}

void DiscoAnimator::step()
{
    if (isEnabled())
    {
        // While another window holds the tint, phase and levels stay frozen here, and the claim is
        // retried on each step.
        if (! KelmTheme::claimDisco (this))
            return;

        claimed = true;

        const float bassLevel = host.bass ? host.bass() : 0.0f;
        const float trebleLevel = host.treble ? host.treble() : 0.0f;
        const float bassTarget = juce::jlimit (0.0f, 1.0f, 2.5f * bassLevel);
        const float trebleTarget = juce::jlimit (0.0f, 1.0f, 4.0f * trebleLevel);
        auto& bass = levels[0];
        auto& treble = levels[1];
        // Rises fast and falls slowly: toward 1 from 0 it goes 0.7, 0.91; toward 0 from 1 it goes
        // 0.82, 0.67.
        bass += (bassTarget - bass) * (bassTarget > bass ? 0.7f : 0.18f);
        treble += (trebleTarget - treble) * (trebleTarget > treble ? 0.7f : 0.22f);

        phase += 0.003f + 0.045f * bass + 0.015f * treble;
        // Keeps the phase in 0..1. In silence a cycle takes about 333 steps, at full levels about
        // 16.
        phase -= std::floor (phase);
        const float p = phase;

        const KelmTheme::FamilyValues offsets { p, 2.0f * p + 0.3f * bass, 0.45f * treble - p, 1.5f * p, 0.5f * p };
        const float gain = 0.75f * treble + 0.7f;
        const KelmTheme::FamilyValues gains { gain, gain, gain, gain, 2.2f * bass + 1.0f };

        KelmTheme::setDisco (this, offsets, gains);
        themeManager->broadcast (true);
    }
    else
    {
        release();
    }
}

void DiscoAnimator::release()
{
    if (! claimed)
        return;

    claimed = false;
    KelmTheme::clearDisco (this);
    themeManager->broadcast (true);
}

juce::String DiscoAnimator::takeStatusMessage()
{
    if (messageTicks <= 0)
        return {};

    --messageTicks;
    // The text follows the switch as it is now, so it changes if the switch flips during the
    // countdown.
    return isEnabled() ? discoOnMessage : discoOffMessage;
}

//==============================================================================
JostleAnimator::JostleAnimator (juce::AudioProcessorValueTreeState& s, std::vector<juce::String> ids)
    : state (s), parameterIds (std::move (ids))
{
}

JostleAnimator::~JostleAnimator()
{
    end();
}

void JostleAnimator::start()
{
    // Closes the old gestures first, so none is begun twice.
    end();

    for (const auto& id : parameterIds)
    {
        if (auto* parameter = state.getParameter (id))
        {
            const float from = parameter->getValue();
            const float r = juce::Random::getSystemRandom().nextFloat();
            // Moves by at most 0.1 either way, cut to the range: 0.95 with r = 0.9 gives 1.03, so
            // 1.0.
            const float to = juce::jlimit (0.0f, 1.0f, from + (r - 0.5f) * 0.2f);
            parameter->beginChangeGesture();
            items.push_back ({ parameter, from, to });
        }
    }

    startSeconds = Animation::nowSeconds();
}

void JostleAnimator::step()
{
    if (items.empty())
        return;

    // Progress comes from the clock, so late ticks skip ahead rather than lengthen the move.
    const float p = (float) juce::jlimit (0.0, 1.0, (Animation::nowSeconds() - startSeconds) / 0.9);
    const float s = p * p * (3.0f - 2.0f * p);

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        float value = item.from + (item.to - item.from) * s;

        // The index shifts each parameter's wobble, which shrinks to nothing as p nears 1.
        if (p < 1.0f)
            value += std::sin (1.9f * (float) i + 22.0f * p) * 0.035f * (1.0f - p);

        item.parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }

    // Ends only after the final values are written, keeping them inside the gestures.
    if (p >= 1.0f)
        end();
}

void JostleAnimator::end()
{
    for (const auto& item : items)
        item.parameter->endChangeGesture();

    items.clear();
}
} // namespace Kelmora
