// The test programs' precompiled header: JUCE's module headers and GoogleTest.
#pragma once

#include "juce.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
