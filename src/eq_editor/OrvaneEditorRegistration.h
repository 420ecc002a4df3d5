#pragma once

/** Registers the whole user interface of the product with the engine: the
    UI toolkit (look-and-feel, icons, notices, floating windows), the editor
    shell, the modulator editors and the EQ editor as the product component.

    The standalone application calls it first thing at start-up and the UI
    test programs before their first test. The plug-in needs no call: its link
    keeps this library's load-time registration, which runs when the plug-in
    binary is loaded (see cmake/OrvanePlugin.cmake).

    Idempotent; any thread; stores function pointers only. */
void registerOrvaneEditors() noexcept;
