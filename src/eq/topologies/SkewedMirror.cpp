/*
 * Builds a MirrorSVF with its constructor flag set to true; adds nothing else.
 */
#include "eq/topologies/SkewedMirror.h"

SkewedMirror::SkewedMirror() : MirrorSVF (true)
{
}
