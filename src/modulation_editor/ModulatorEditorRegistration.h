#pragma once

/** Registers the modulator editors with the modulators' editor factory, so that
    `AutoMod::createEditor` gives each kind its editor. Idempotent; any
    thread; may run during static initialisation. */
void registerModulatorEditors() noexcept;
