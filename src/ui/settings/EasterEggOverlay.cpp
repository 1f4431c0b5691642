/*
 * Drives a layer of moths over the editor window: it keeps the time, tracks user activity, picks
 * the scene and lets new moths in. A shared tick calls timerCallback, which reads clock, mouse and
 * scene first and then passes that one reading to the thread, moth, repair and repaint steps.
 * Mouse events arrive separately through the watcher and noteActivity, and meet the ticks in
 * lastActivity and repairClock. Moths refer to each other by id and are looked up with find, since
 * their vector grows. Times are in seconds from currentTime, so the clock can be exchanged as long
 * as setClock moves the stored times along.
 */
#include "ui/settings/EasterEggOverlay.h"

#include "core/EmbeddedFiles.h"
#include "ui/KelmTheme.h"
#include "ui/OverlayGate.h"
#include "ui/ScreenReader.h"
#include "ui/controls/ModWorkspace.h"

#include <cmath>

namespace Kelmora
{
namespace
{
juce::Image loadEmbeddedImage (const char* name)
{
    const auto file = findEmbeddedFile (name);

    // An unknown name gives an invalid image rather than an error; spawnMoth tests for that and
    // then makes no moth.
    if (file.data == nullptr)
        return {};

    return juce::ImageCache::getFromMemory (file.data, file.size);
}
} // namespace

//==============================================================================
void EasterEggOverlay::ActivityWatcher::mouseMove (const juce::MouseEvent&) { overlay.noteActivity (false); }
// A press, drag or wheel turn also scares the moths, whereas a plain move only resets the idle
// time.
void EasterEggOverlay::ActivityWatcher::mouseDown (const juce::MouseEvent&) { overlay.noteActivity (true); }
void EasterEggOverlay::ActivityWatcher::mouseDrag (const juce::MouseEvent&) { overlay.noteActivity (true); }

void EasterEggOverlay::ActivityWatcher::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    overlay.noteActivity (true);
}

//==============================================================================
EasterEggOverlay::EasterEggOverlay (Host h)
    : host (std::move (h))
{
    random.setSeedRandomly();

    setInterceptsMouseClicks (true, false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (false);

    openImage = loadEmbeddedImage ("KelmMoth_open.png");
    restImage = loadEmbeddedImage ("KelmMoth_rest.png");

    // The idle delay counts from construction, so a freshly opened window waits the full time for
    // its first moth.
    clock = lastActivity = currentTime();

    // Takes the present count as the baseline. With the initial -1, the first tick would see a
    // difference and show the thread without a new randomise.
    if (host.randomiseCount)
        lastRandomiseCount = host.randomiseCount();

    scheduleTicks (1000);
}

// Ticks stop first so that none runs during teardown. The label colours must go back because
// bitten labels are left transparent, and the editor must drop its pointer to the watcher, which
// is a member and dies with the overlay.
EasterEggOverlay::~EasterEggOverlay()
{
    ticks.stop();
    restoreLabelColours();

    if (auto* editor = attachedEditor.getComponent())
        editor->removeMouseListener (&activityWatcher);
}

void EasterEggOverlay::restoreLabelColours()
{
    for (auto& record : labelDamage)
    {
        // A label deleted in the meantime leaves a null pointer here, and its record is simply
        // dropped.
        if (auto* label = dynamic_cast<juce::Label*> (record.label.getComponent()))
        {
            label->setColour (juce::Label::textColourId, record.ownColour);
            KelmTheme::retint (*label);
        }
    }

    labelDamage.clear();
}

void EasterEggOverlay::attachTo (juce::Component& editor)
{
    // Attaching again moves the watcher, so the earlier editor keeps no listener.
    if (auto* previous = attachedEditor.getComponent())
        previous->removeMouseListener (&activityWatcher);

    attachedEditor = &editor;
    editor.addAndMakeVisible (*this);
    toFront (false);
    // The true asks for events from all nested children too, not just from the editor itself.
    editor.addMouseListener (&activityWatcher, true);
    // Comes after the overlay has a parent: before that, the top level component would be the
    // overlay itself.
    refreshWindowShowing();
}

void EasterEggOverlay::setClock (std::function<double()> secondsNow)
{
    // Every time the overlay keeps was read from the clock it had so far (its
    // own timer may have ticked on the real clock while the window opened):
    // move them all onto the new clock, so nothing waits for a time of the old
    // one that the new one reaches late or never.
    const double before = currentTime();
    clockSource = std::move (secondsNow);
    // The caller drives the ticks from here on; scheduleTicks starts no timer while a clock source
    // is set.
    ticks.stop();

    const double now = currentTime();
    // For example, going from 5000 s to 10 s gives a shift of -4990, and a spawn check due at
    // 5000.5 becomes due at 10.5. The idle time is not carried over but starts again at now.
    moveTimesBy (now - before);
    clock = lastActivity = now;
}

void EasterEggOverlay::moveTimesBy (double shift)
{
    // Times are positive; zero and negative values mark "none" or "long ago"
    // and stay as they are. A moved time stays positive.
    const auto move = [shift] (double& t)
    {
        // The floor keeps a moved time from turning into a marker: 4000 shifted by -4990 would be
        // -990 and read as "none", so it becomes a tiny positive time.
        if (t > 0.0)
            t = juce::jmax (t + shift, 1.0e-6);
    };

    // These lists must name each stored point in time; a new one left out would stay on the old
    // clock. Durations such as flickerLength and heldFor do not belong here, as a shift would
    // falsify them.
    for (auto* t : { &nextSpawnCheck, &friendlyUntil, &repairClock, &lastBeat, &nextIntruderCheck, &flickerStart,
                     &nextFlicker, &threadShownAt, &threadFadeFrom, &grabTime, &releaseTime })
        move (*t);

    for (auto& m : moths)
        for (auto* t : { &m.nextFlutter, &m.decisionTime, &m.leaveAt, &m.lastTwitch, &m.nextTwitch, &m.nextBounce,
                         &m.diveStart, &m.waitUntil, &m.followAt, &m.chaseUntil, &m.nextEggAt, &m.moveOnAt })
            move (*t);

    for (auto& egg : eggs)
    {
        move (egg.hatchAt);
        move (egg.hatchedAt);
    }

    for (auto& grub : grubs)
        move (grub.pauseUntil);
}

// Expects 1 to 1000 milliseconds: 25 gives 40 Hz and 1000 gives 1 Hz, while a longer interval
// would round down to 0. The timer is restarted only when the rate changes, so calling this on
// every tick does not disturb its rhythm.
void EasterEggOverlay::scheduleTicks (int milliseconds)
{
    interval = milliseconds;

    const int hz = 1000 / milliseconds;

    if (clockSource == nullptr && ticks.getRateHz() != hz)
        ticks.start (hz, [this] { timerCallback(); });
}

void EasterEggOverlay::setRandomSeed (juce::int64 seed)
{
    random.setSeed (seed);
}

void EasterEggOverlay::setMousePosition (std::function<juce::Point<float>()> screenPosition)
{
    mouseSource = std::move (screenPosition);
}

juce::Point<float> EasterEggOverlay::mouseOnScreen() const
{
    return mouseSource ? mouseSource() : juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
}

void EasterEggOverlay::refreshWindowShowing()
{
    windowShowing = getTopLevelComponent()->isShowing();
}

bool EasterEggOverlay::showing (const juce::Component* component) const
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;

        // The root decides last: for the overlay's own window the stored answer is used, while a
        // component in another window asks for itself.
        if (c->getParentComponent() == nullptr)
            return c == getTopLevelComponent() ? windowShowing : c->isShowing();
    }

    // Reached only for a null component, since any other chain returns at its root.
    return false;
}

double EasterEggOverlay::currentTime() const
{
    return clockSource ? clockSource() : juce::Time::getMillisecondCounterHiRes() * 0.001;
}

juce::Point<float> EasterEggOverlay::overlayCentre() const
{
    const auto b = getLocalBounds();
    // The halves are whole pixels: a width of 801 gives 400, not 400.5.
    return { (float) (b.getX() + b.getWidth() / 2), (float) (b.getY() + b.getHeight() / 2) };
}

//==============================================================================
bool EasterEggOverlay::blocked() const
{
    if (! showing (this))
        return true;

    if (OverlayGate::isCovered (*this))
        return true;

    return host.layerOpen ? host.layerOpen() : false;
}

EasterEggOverlay::Scene EasterEggOverlay::sceneForTab (const juce::String& tabName, juce::Component* tabs)
{
    if (tabName == "ENGINE") return Scene::engineTab;
    if (tabName == "FILTER") return Scene::filterTab;
    if (tabName == "DELAY") return Scene::delayTab;
    if (tabName == "REVERB") return Scene::reverbTab;
    if (tabName == "MODULATION") return tabs != nullptr ? modulationScene (*tabs) : Scene::otherTab;
    return Scene::otherTab;
}

namespace
{
// The modulation workspace shown under the control tabs: the tabs themselves
// when they are one, else the first visible one found depth first.
const ModUi::Workspace* findWorkspace (const juce::Component& c)
{
    if (auto* w = dynamic_cast<const ModUi::Workspace*> (&c))
        return w;

    // Hidden children are skipped with everything below them, so a workspace on an unselected page
    // is not found.
    for (auto* child : c.getChildren())
        if (child->isVisible())
            if (auto* w = findWorkspace (*child))
                return w;

    return nullptr;
}
} // namespace

EasterEggOverlay::Scene EasterEggOverlay::modulationScene (juce::Component& tabs)
{
    const auto* workspace = findWorkspace (tabs);

    if (workspace == nullptr)
        return Scene::otherTab;

    // Pages are grouped by index, so reordering the workspace's pages means changing these ranges.
    // Page 5 gives wanderPages; a negative index or one above 10 falls through to otherTab.
    const auto page = workspace->getCurrentPage();

    if (page >= 0 && page <= 3)  return Scene::lfoPages;
    if (page >= 4 && page <= 7)  return Scene::wanderPages;
    if (page == 8 || page == 9)  return Scene::sequencerPages;
    if (page == 10)              return Scene::matrixPage;
    return Scene::otherTab;
}

double EasterEggOverlay::mothDelayForSetting (int setting)
{
    switch (setting)
    {
        case 1: return 420.0;
        // Negative means never: spawnCheck requires a delay of at least 0.
        case 2: return -1.0;
        case 3: return 60.0;
        case 4: return 30.0;
        default: return 180.0;
    }
}

bool EasterEggOverlay::pairScene (Scene s)
{
    // Relies on the order of the enum: a scene inserted between reverbTab and matrixPage becomes a
    // pair scene, and wantedMoths would then ask for two moths there.
    return s >= Scene::reverbTab && s <= Scene::matrixPage;
}

int EasterEggOverlay::wantedMoths (Scene s)
{
    if (s == Scene::discoScene)
        return 12;

    // Wider than pairScene: filterTab and delayTab also want two moths, but those do not pair up
    // on arrival.
    return (s >= Scene::filterTab && s <= Scene::matrixPage) ? 2 : 1;
}

bool EasterEggOverlay::damageExists() const
{
    return ! labelDamage.empty() || ! holes.empty() || ! eggs.empty() || ! grubs.empty();
}

// A moth marked gone counts as missing even while it is still in the vector, so callers must
// handle null. The pointer holds only until the vector changes.
const EasterEggOverlay::Moth* EasterEggOverlay::find (int id) const
{
    for (const auto& m : moths)
        if (m.id == id && ! m.gone)
            return &m;

    return nullptr;
}

EasterEggOverlay::Moth* EasterEggOverlay::find (int id)
{
    for (auto& m : moths)
        if (m.id == id && ! m.gone)
            return &m;

    return nullptr;
}

EasterEggOverlay::Moth* EasterEggOverlay::partnerOf (const Moth& moth)
{
    return moth.partner >= 0 ? find (moth.partner) : nullptr;
}

//==============================================================================
void EasterEggOverlay::noteActivity (bool scare)
{
    const double now = currentTime();
    lastActivity = now;

    // Starts the repair clock only if it is not running, so continued activity does not keep
    // setting it back.
    if (damageExists() && repairClock <= 0.0)
        repairClock = now;

    if (! scare)
        return;

    const auto mouse = getLocalPoint (nullptr, mouseOnScreen());

    for (auto& m : moths)
    {
        // Moths already on their way out keep their course, and a dive is not interrupted.
        if (m.gone || m.state == leaving || m.state == dive)
            continue;

        m.scared = true;
        startLeaving (m, mouse);
    }
}

void EasterEggOverlay::timerCallback()
{
    // 1. Time; where the mouse is and whether the window shows, read once for
    //    the tick (its paint goes by the same answer).
    const double now = currentTime();
    const auto reading = screenReader.read (*this);
    windowShowing = reading.windowShowing;
    // Must be taken before clock is overwritten, or the step would be zero.
    float dt = (float) (now - clock);
    clock = now;

    // 2. Scene.
    scene = host.tabScene ? host.tabScene() : Scene::engineTab;

    if (host.discoEnabled && host.discoEnabled())
        scene = Scene::discoScene;

    // 3. Mouse movement the watcher does not see (over other windows' edges,
    //    or while a child grabs the mouse).
    const auto screenMouse = (mouseSource ? mouseSource() : reading.mouse).roundToInt();

    if (screenMouse != lastMouse)
    {
        lastMouse = screenMouse;

        // Movement elsewhere on the screen is remembered but does not count as activity. Unlike
        // the watcher's clicks, movement found here scares no moth directly.
        if (showing (this) && getScreenBounds().contains (screenMouse))
        {
            lastActivity = now;

            if (damageExists() && repairClock <= 0.0)
                repairClock = now;
        }
    }

    // 4. The mouse in the overlay's coordinates.
    const auto mouse = getLocalPoint (nullptr, screenMouse).toFloat();

    // 5. A new randomise shows the thread.
    if (host.randomiseCount)
    {
        const int count = host.randomiseCount();

        if (count != lastRandomiseCount)
        {
            lastRandomiseCount = count;

            // A thread being held is left as it is: restarting its appearance would disturb the
            // pull. The new count is stored anyway, so that randomise does not show it later.
            if (! threadGrabbed)
            {
                threadShownAt = now;
                threadFadeFrom = -1.0;
            }
        }
    }

    // 6. The thread's own bookkeeping.
    threadBookkeeping (now);

    // 7. A stalled host moves nothing by more than a tenth of a second.
    dt = juce::jlimit (0.0f, 0.1f, dt);

    // 8.
    repaintThreadAndMessage();

    // 9. Disco level and beats.
    if (scene == Scene::discoScene && host.discoLevel)
    {
        discoInstant = juce::jlimit (0.0f, 1.0f, host.discoLevel());
        // A running average that closes a share of the gap per tick: 5 percent at 25 ms. The cap
        // of 1 keeps it from overshooting the level.
        discoSmoothed += juce::jmin (2.0f * dt, 1.0f) * (discoInstant - discoSmoothed);

        // A beat is a level well above the average, at least 0.22 s after the last. With an
        // average of 0.4 and a level of 0.8 at 25 ms, the average first rises to 0.42; 0.42 * 1.3
        // = 0.546 is below 0.8, so it counts.
        if (discoInstant > 0.12f && discoSmoothed * 1.3f < discoInstant && now - lastBeat > 0.22)
            lastBeat = now;
    }

    // 10.
    updateMoths (now, dt, mouse);
    updateEggsAndGrubs (now, dt);
    restoreDamage (dt);

    // 11. The logo flickers now and then while moths are drawn to it.
    if ((scene == Scene::discoScene || scene == Scene::delayTab) && ! moths.empty() && nextFlicker <= now)
    {
        // Zero means no flicker has been planned yet: the first pass only sets a waiting time, so
        // the logo does not flicker the moment moths appear.
        if (nextFlicker > 0.0)
        {
            flickerStart = now;
            flickerLength = 0.25 + 1.2 * rand();
            flickerSeed = random.nextInt();
        }

        // The next one follows in 6 to 15 s in the disco scene and in 8 to 26 s on the delay tab.
        nextFlicker = now + (scene == Scene::discoScene ? 6.0 + 9.0 * rand() : 8.0 + 18.0 * rand());
    }

    // 12.
    repaintDirtyAreas (now);

    // 13. Once a second while nothing lives, else forty times a second. A
    //     thread that appeared in this tick is still at visibility 0: it
    //     counts as showing, so its half-second fade-in is drawn.
    const double threadAge = now - threadShownAt;
    const bool threadFadingIn = threadAge >= 0.0 && threadAge < 0.5;
    // Anything that moves, fades or grows back must be listed here, or it would be drawn at one
    // step a second. The extra 0.2 s keeps fast ticks going just past the end of a flicker.
    const bool idle = moths.empty() && grubs.empty() && eggs.empty() && ! threadGrabbed && ! threadRewinding
                      && threadVisibility() <= 0.0f && ! threadFadingIn && repairClock <= 0.0
                      && now - flickerStart >= flickerLength + 0.2;
    scheduleTicks (idle ? 1000 : 25);
}

//==============================================================================
void EasterEggOverlay::spawnCheck (double now)
{
    // Intruders are left out, so they take no place from the wanted number.
    int count = 0;

    for (const auto& m : moths)
        if (m.kind != intruder)
            ++count;

    if (now >= nextSpawnCheck)
    {
        nextSpawnCheck = now + (scene == Scene::discoScene ? 0.5 : 1.0);

        // The chance per check is 1 in n. At one check a second, 25 means about 25 s on average
        // after the delay has passed, and 6 about 6 s, used in a friendly spell or when a lone
        // moth lacks a partner. The disco's 2 overrides both.
        int n = 25;

        if (now < friendlyUntil)
            n = 6;
        else if (count == 1 && pairScene (scene))
            n = 6;

        if (scene == Scene::discoScene)
            n = 2;

        const double delay = host.mothDelaySeconds ? host.mothDelaySeconds() : 180.0;

        // The random draw comes last, so a number is used up only when a moth could really come;
        // with a fixed seed this order affects every later choice.
        if (! blocked() && delay >= 0.0 && now - lastActivity >= delay && count < wantedMoths (scene)
            && random.nextInt (n) == 0)
            spawnMoth (now, scene);
    }

    if (scene == Scene::reverbTab && now >= nextIntruderCheck)
    {
        // Set before the tests below, so a covered window or a failed draw waits a second for the
        // next try.
        nextIntruderCheck = now + 1.0;

        if (blocked())
            return;

        int pairedLanded = 0;

        for (const auto& m : moths)
        {
            // One intruder at a time.
            if (m.kind == intruder && ! m.gone)
                return;

            if (! m.gone && ! m.flying && m.partner >= 0)
                ++pairedLanded;
        }

        // Needs two landed moths with partners, then comes with a chance of 1 in 35 a second.
        if (pairedLanded >= 2 && random.nextInt (35) == 0)
            spawnIntruder (now);
    }
}

void EasterEggOverlay::spawnMoth (double now, Scene s)
{
    // Returns without adding anything; spawnIntruder compares the vector's size to notice this.
    if (! openImage.isValid() || ! restImage.isValid() || getWidth() < 200 || getHeight() < 200)
        return;

    Moth m;
    m.id = nextMothId++;

    const float w = (float) getWidth(), h = (float) getHeight();
    // A width of 1160 gives 20 pixels, varied to between 17 and 23. The limits of 16 and 30 apply
    // before the variation.
    m.size = juce::jlimit (16.0f, 30.0f, w / 58.0f) * (0.85f + 0.3f * rand());
    m.wander = (rand() - 0.5f) * 1.5f;

    const auto logoArea = logo();
    // The logo is tested first, so oCentre is not asked for a letter when there is no logo or it
    // is too narrow.
    const bool fromLetter = ! logoArea.isEmpty() && logoArea.getWidth() > 60
                            && ((s == Scene::discoScene && rand() < 0.3f) || (s == Scene::delayTab && rand() < 0.25f));

    if (fromLetter)
    {
        m.position = oCentre (random.nextInt (3));
        m.velocity = { 4.0f * (rand() - 0.5f) * m.size, 4.0f * m.size };
        // Starts tiny and fully transparent, so that it does not pop up over the letter.
        m.scale = 0.1f;
        m.alpha = 0.0f;
    }
    else
    {
        // Otherwise it starts two body sizes outside the left, right or top edge, never below the
        // window, and heads for the centre.
        switch (random.nextInt (3))
        {
            case 0: m.position = { -2.0f * m.size, rand() * h }; break;
            case 1: m.position = { w + 2.0f * m.size, rand() * h }; break;
            default: m.position = { rand() * w, -2.0f * m.size }; break;
        }

        auto towards = overlayCentre() - m.position;
        const float length = towards.getDistanceFromOrigin();

        if (length > 0.0f)
            m.velocity = towards / length * (5.0f * m.size);
    }

    // Angle 0 points up the screen and grows clockwise: flying right, (1, 0), gives a quarter
    // turn.
    m.angle = std::atan2 (m.velocity.x, -m.velocity.y);

    moths.push_back (m);
    // Taken after push_back, which may move the vector and invalidate earlier references to moths.
    auto& added = moths.back();

    if (s == Scene::discoScene)
        added.kind = discoMoth;
    else if (pairScene (s))
        pairUp (added);

    // Runs once kind and partner are set, so that the choice of goal can go by them.
    chooseNextGoal (moths.back(), now, s);
}

void EasterEggOverlay::pairUp (Moth& moth)
{
    for (auto& other : moths)
    {
        if (&other == &moth || other.partner >= 0 || other.kind == intruder || other.kind == discoMoth || other.gone)
            continue;

        // The link is written on both sides; partnerOf follows it by id from either moth.
        other.partner = moth.id;
        moth.partner = other.id;

        // The newcomer takes the kind the other does not have, so a pair is always one first and
        // one second. A moth that is already first or second keeps its kind.
        if (other.kind == single)
        {
            other.kind = firstOfPair;
            moth.kind = secondOfPair;
        }
        else if (other.kind == firstOfPair)
        {
            moth.kind = secondOfPair;
        }
        else
        {
            moth.kind = firstOfPair;
        }

        return;
    }

    // Nobody is free: it stays without a partner as a first, and a later arrival can join it.
    moth.kind = firstOfPair;
}

void EasterEggOverlay::spawnIntruder (double now)
{
    const size_t before = moths.size();
    // The otherTab scene keeps the newcomer from starting at a letter or being paired with a
    // resident moth.
    spawnMoth (now, Scene::otherTab);

    // Only a moth spawnMoth has just made becomes the intruder.
    if (moths.size() == before)
        return;

    const int newId = moths.back().id;

    juce::Point<float> sum;
    int paired = 0;

    for (const auto& m : moths)
    {
        if (m.partner >= 0)
        {
            sum += m.position;
            ++paired;
        }
    }

    auto& m = *find (newId);
    m.kind = intruder;
    m.partner = -1;

    // Replaces the goal spawnMoth has just chosen with a point two body sizes from the middle of
    // the paired moths. With moths at (100, 100) and (140, 100), size 20 and angle 0, the goal is
    // (120, 60).
    if (paired > 0)
    {
        const float a = juce::MathConstants<float>::twoPi * rand();
        m.state = flyToGoal;
        m.goalKind = pointGoal;
        m.landingTarget = nullptr;
        m.goal = sum / (float) paired + juce::Point<float> (std::sin (a), -std::cos (a)) * (2.0f * m.size);
        m.decisionTime = now;
    }
}
} // namespace Kelmora
