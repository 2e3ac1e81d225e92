#pragma once
// Small kernels written in the portable subset, registered under the ids of real kernels with
// the same structure and shape, to exercise the device without the flood kernels.
//   NodeUpdateCS: V[i] += 1 for every compartment i (each item exactly once).
//   NodeDtCS:     minimum of the bits of Eta over the compartments into DtBits[0].
//   LinkScaleCS:  Q[l] = V[NumLinks - 1 - l] (reads what an earlier pass wrote).
//   ClockCS:      Clock[0] += 1 (once per dispatch).
//   DepthCS:      DepthTex(x, y) = (x, y) over PixW x PixH.
// RadarCS is left without a body.

namespace qvk::test {
void RegisterTestKernels();
} // namespace qvk::test
