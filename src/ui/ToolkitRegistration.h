#pragma once

/** Registers the UI toolkit with the engine (FrameworkLook): the style sheet
    as the default look-and-feel, its icons and seed colour, notices shown as
    `DisplayWindow`s and the floating-window clean-up.

    Call once, before the first processor or shared data object is built (the
    product's registration function calls it). Idempotent; any thread; touches
    no JUCE object, so it may run during static initialisation. */
void registerToolkit() noexcept;
