#pragma once

/** Registers the editor shell with the engine's editor factory: every
    processor's editor becomes an `AP_Editor` around its product component.
    Idempotent; any thread; may run during static initialisation. */
void registerEditorShell() noexcept;
