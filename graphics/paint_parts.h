// Painting split into parts that touch nothing in common (the bands of a
// composed frame), shared between the calling thread and one helper thread.
//
// The calling thread paints parts itself and never waits for the helper to
// come: each part goes to whichever thread reaches it first, and the call
// returns once every part is painted, after waiting at most for a part the
// helper has begun. A helper that a busy machine keeps off the processor
// costs the call only its wake. One call at a time has the helper; a call
// made while another has it, or on a machine with one processor, paints
// every part alone. Whatever a part writes is seen by the caller when the
// call returns, and whatever the caller wrote before the call is seen by
// every part.
#pragma once

#include <cstddef>

namespace kiru {

using PaintPart = void (*)(void* context, size_t part);

// Calls part(context, i) once for every i in [0, parts), on this thread and
// on the helper. The first call of this or of PaintPartsAhead starts the
// helper. Every call ends a PaintPartsAhead.
void PaintParts(size_t parts, PaintPart part, void* context);

// Tells the helper that parts come soon (a composition begins that will
// share its bands), so that it wakes meanwhile; it stays awake a little
// while for them. PaintParts, or PaintPartsAheadCancel when the parts do
// not come after all, lets it sleep again.
void PaintPartsAhead();
void PaintPartsAheadCancel();

template <class Fn>
void PaintParts(size_t parts, Fn& fn) {
  PaintParts(
      parts, [](void* context, size_t i) { (*static_cast<Fn*>(context))(i); }, &fn);
}

}  // namespace kiru
