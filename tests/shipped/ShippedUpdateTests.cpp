// The update check as a shipped build has it: compiled without the test
// overrides, it reads the address it was built with and ignores the
// environment variables that builds made for tests honour.

#include <gtest/gtest.h>

#include "ui/settings/KelmUpdate.h"

#include <cstdlib>

static_assert (! KelmUpdate::environmentOverridesHonoured, "this test is built without the test overrides");

TEST (ShippedUpdateCheck, EnvironmentCannotRedirectTheManifest)
{
    const auto home = juce::File::createTempFile ("kelmora-shipped-home");
    ASSERT_TRUE (home.createDirectory());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("KELMORA_UPDATE_MANIFEST_URL", "https://127.0.0.1:1/elsewhere.json", 1);
    ::setenv ("KELMORA_UPDATE_CA_FILE", "/tmp/someone-elses-ca.pem", 1);

    {
        KelmUpdate::Service service ("Kelmora", "Kelmora", "Kelmora");
        EXPECT_EQ (service.manifestAddress(), KELMORA_UPDATE_MANIFEST_URL);
    }

    home.deleteRecursively();
}
