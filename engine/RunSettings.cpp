/*
 * Holds the one settings record that the run and the event log share.
 */
#include "RunSettings.h"

TRunSettings RunSettings;
