/*
 * Holds the shared settings object and lets it return to its defaults.
 */
#include "common/settings.h"

Settings settings;

void ResetSettings() { settings = Settings{}; }
