#pragma once

/** Registers the modulator editors with the modulators' editor factory, so that
    `AutoMod::createEditor` gives each kind its editor, and the link viewer
    with the parameter panels (Ctrl-click, "Mix Mods"). Idempotent; any
    thread; may run during static initialisation. */
void registerModulatorEditors() noexcept;
