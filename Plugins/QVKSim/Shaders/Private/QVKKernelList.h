/* QVKKernelList.h: the flood kernels' list and the member lists of their parameter structures,
   written once for the host, the CPU kernels and any later device. Plain preprocessor text, so
   any C-like kernel language can include it. Adding a kernel is writing its body in QVKSim.usf
   or QVKSimLTS.usf and one line of QVK_KERNEL_LIST; the solver generates the ids, the CPU
   entries, the table rows and the registration from it. Each member list entry is one of:
     S(type, name)    scalar
     RO(type, name)   read-only buffer of `type` elements
     RW(type, name)   read-write buffer of `type` elements
     TX(type, name)   writable 2-D texture of `type` texels
     IN(struct, name) an included structure
   Element and scalar types are uint, float, float2 and float4. */
#ifndef QVK_KERNEL_LIST_H
#define QVK_KERNEL_LIST_H

/* The plain step. VLow holds the low part of each compartment's volume (V + VLow is the
   volume), so that small inflows are not rounded away on large volumes; LinkDepth holds the
   mean flow depth of each link beside its wet area (0 when dry), and LinkSection what its last
   search of its strips found (NoteLinkSection); LinkCTop the height of each link's
   highest strip above its lowest (its last Crest entry), so that a drowned link needs no strip
   read; NodeRow a copy of the stage-table row each compartment's volume lies in (level and volume
   at its foot, volume and level at its head), so that a level is found without reading the table.
   StopTime is the time the host lets the clock run to before it has handled its next mark (a
   record, a timed action); the clock kernels land on it, or on TEnd when that comes first.
   RunStatus holds what the host reads back with the clock: [0] the lowest compartment whose
   water stopped being a finite number (0xFFFFFFFF: none), [1] the steps of the run whose stable
   length fell below DtMin, [2] 1 while the current local-time-stepping cycle's base step is such
   a step, [3] 0 once the plain step's NodeScaleCS has cut some compartment's outflow in the
   current step (0xFFFFFFFF: none), so that LinkScaleCS has work. NodeNet holds each
   compartment's net inflow over its links as NodeScaleCS found it, which NodeUpdateCS takes in
   place of its own sum unless LinkScaleCS cut one of the compartment's flows and marked it in
   NodeMark (0: marked, 0xFFFFFFFF: not; the update clears the marks it takes). A per-link
   array whose entries are all the same is held once: LinkInvN, Crest, CrestPrefix, LinkCSum and
   LinkCTop are read at index & their mask, which is 0 for such an array and 0xFFFFFFFF for any
   other (a raster site of one strip a link has no crest offsets, sums or tops but 0).
 */
#define QVK_SIM_PARAMETERS(S, RO, RW, TX, IN)                                                      \
  S(uint, NumNodes)                                                                                \
  S(uint, NumLinks)                                                                                \
  S(uint, NumLevels)                                                                               \
  S(uint, NumTide)                                                                                 \
  S(uint, NumTideCols)                                                                             \
  S(uint, NumRecords)                                                                              \
  S(float, StripWidth)                                                                             \
  S(float, Manning)                                                                                \
  S(float, Alpha)                                                                                  \
  S(float, DtMin)                                                                                  \
  S(float, DtMax)                                                                                  \
  S(float, TEnd)                                                                                   \
  S(float, StopTime)                                                                               \
  S(float, RecordEvery)                                                                            \
  S(float, TideDt)                                                                                 \
  S(uint, NumForce)                                                                                \
  S(uint, NumForceT)                                                                               \
  S(float, ForceDt)                                                                                \
  S(float, RainScale)                                                                              \
  S(float, InflowScale)                                                                            \
  S(uint, WindColU)                                                                                \
  S(uint, WindColV)                                                                                \
  S(float, RainSweep)                                                                              \
  S(float, MapHeight)                                                                              \
  S(float, RainCells)                                                                              \
  S(float2, StormVel)                                                                              \
  S(float2, BandCenter)                                                                            \
  S(float2, BandNormal)                                                                            \
  S(float, BandHalfW)                                                                              \
  S(float, BandOn)                                                                                 \
  S(float, CellMix)                                                                                \
  S(float, SoilQuick)                                                                              \
  S(float, SoilSlow)                                                                               \
  S(float, SoilSlowFlat)                                                                           \
  S(float, SoilHours)                                                                              \
  S(float, HillHours)                                                                              \
  RO(float, NodeHill)                                                                              \
  RO(float, NodeOpen)                                                                              \
  RO(float2, NodeXY)                                                                               \
  S(uint, HasObsRain)                                                                              \
  RO(float4, NodeRain)                                                                             \
  RO(float, NodePlan)                                                                              \
  RO(uint, NodeInflow)                                                                             \
  RO(float, Forcing)                                                                               \
  RO(float, NodeLev)                                                                               \
  RO(float, NodeVol)                                                                               \
  RO(float, NodeArea)                                                                              \
  RO(uint, NodeBC)                                                                                 \
  RO(uint, NodeLinkPtr)                                                                            \
  RO(uint, NodeLinks)                                                                              \
  RO(uint, LinkA)                                                                                  \
  RO(uint, LinkB)                                                                                  \
  RO(uint, LinkPtr)                                                                                \
  RO(float, LinkLen)                                                                               \
  RO(float, LinkInvN)                                                                              \
  RO(float, Crest)                                                                                 \
  RO(float, CrestPrefix)                                                                           \
  RO(float, LinkCMin)                                                                              \
  RO(float, LinkCSum)                                                                              \
  RO(float, LinkCTop)                                                                              \
  S(uint, LinkInvNMask)                                                                            \
  S(uint, CrestMask)                                                                               \
  S(uint, CrestPrefixMask)                                                                         \
  S(uint, LinkCSumMask)                                                                            \
  S(uint, LinkCTopMask)                                                                            \
  RO(float, Tide)                                                                                  \
  RW(float, V)                                                                                     \
  RW(float, VLow)                                                                                  \
  RW(float, Eta)                                                                                   \
  RW(float, EtaPeak)                                                                               \
  RW(float4, NodeRow)                                                                              \
  RW(float, Scale)                                                                                 \
  RW(float, NodeNet)                                                                               \
  RW(uint, NodeMark)                                                                               \
  RW(float, Q)                                                                                     \
  RW(float, LinkArea)                                                                              \
  RW(float, LinkDepth)                                                                             \
  RW(float4, LinkSection)                                                                          \
  RW(float, Clock)                                                                                 \
  RW(uint, DtBits)                                                                                 \
  RW(uint, RunStatus)                                                                              \
  RW(float, Record)                                                                                \
  S(uint, DtDiag)                                                                                  \
  RW(float, NodeDtOut)

/* The depth view. */
#define QVK_DEPTH_PARAMETERS(S, RO, RW, TX, IN)                                                    \
  S(uint, PixW)                                                                                    \
  S(uint, PixH)                                                                                    \
  RO(uint, PixNode)                                                                                \
  RO(float, PixZ)                                                                                  \
  RO(float, PixSpill)                                                                              \
  RO(float, EtaRead)                                                                               \
  S(uint, HasSub)                                                                                  \
  RO(uint, PixNode2)                                                                               \
  RO(uint, PixSubA)                                                                                \
  RO(uint, PixSubB)                                                                                \
  RO(uint, NodeBC)                                                                                 \
  S(uint, HasClass)                                                                                \
  RO(uint, PixClass)                                                                               \
  TX(float2, DepthTex)

/* The flow at the gauges. */
#define QVK_GAUGE_PARAMETERS(S, RO, RW, TX, IN)                                                    \
  S(uint, NumGauges)                                                                               \
  RO(uint, GaugeNodes)                                                                             \
  RO(uint, GaugeLinkPtr)                                                                           \
  RO(uint, GaugeLinks)                                                                             \
  RO(float, GaugeSigns)                                                                            \
  RO(uint, NodeLinkPtr)                                                                            \
  RO(uint, NodeLinks)                                                                              \
  RO(uint, LinkA)                                                                                  \
  RW(float, Q)                                                                                     \
  RW(float, GaugeQ)

/* The radar and rain views and the probe. */
#define QVK_RADAR_PARAMETERS(S, RO, RW, TX, IN)                                                    \
  S(uint, PixW)                                                                                    \
  S(uint, PixH)                                                                                    \
  S(uint, RadarW)                                                                                  \
  S(uint, RadarH)                                                                                  \
  S(uint, RadarStep)                                                                               \
  S(float, PixelSize)                                                                              \
  S(uint, NumForce)                                                                                \
  S(uint, NumForceT)                                                                               \
  S(float, ForceDt)                                                                                \
  S(float, RainScale)                                                                              \
  S(float, RainSweep)                                                                              \
  S(float, MapHeight)                                                                              \
  S(float, RainCells)                                                                              \
  S(float2, StormVel)                                                                              \
  S(float2, BandCenter)                                                                            \
  S(float2, BandNormal)                                                                            \
  S(float, BandHalfW)                                                                              \
  S(float, BandOn)                                                                                 \
  S(float, CellMix)                                                                                \
  S(float, RainHill)                                                                               \
  S(uint, ShowFlood)                                                                               \
  S(uint, OroW)                                                                                    \
  S(uint, OroH)                                                                                    \
  S(float, OroCell)                                                                                \
  RO(float2, OroGrid)                                                                              \
  S(uint, HasObsRain)                                                                              \
  RO(float4, NodeRain)                                                                             \
  S(uint, HasClass)                                                                                \
  RO(uint, PixClass)                                                                               \
  S(float2, ProbeXY)                                                                               \
  S(uint, ProbeNodeA)                                                                              \
  S(uint, ProbeNodeB)                                                                              \
  RW(float, ProbeOut)                                                                              \
  RO(float, Forcing)                                                                               \
  RO(uint, PixNode)                                                                                \
  RO(float, PixZ)                                                                                  \
  RO(float, PixSpill)                                                                              \
  RO(float, EtaRead)                                                                               \
  RO(float, ClockRead)                                                                             \
  TX(float4, RadarTex)                                                                             \
  TX(float4, RainTex)

/* The soil, drain and recharge passes. */
#define QVK_SOIL_PARAMETERS(S, RO, RW, TX, IN)                                                     \
  IN(FQVKSimParameters, Sim)                                                                       \
  RW(float, Soil)                                                                                  \
  RW(float, HillStore)                                                                             \
  RW(float, LossLeft)                                                                              \
  RW(float, NodeOpenW)                                                                             \
  RW(float, SoilClock)                                                                             \
  S(uint, DrainGravity)                                                                            \
  RO(float, NodeDrainCap)                                                                          \
  RO(uint, NodeDrainTo)                                                                            \
  RO(uint, DrainInPtr)                                                                             \
  RO(uint, DrainInSrc)                                                                             \
  RW(float, DrainOut)                                                                              \
  RO(float, NodeRecharge)

/* Local time stepping. NodeFloor holds each compartment's floor (its stage table's lowest level)
   and NodeLinkOther the other end of each entry of NodeLinks, both made once with the buffers;
   Owed, two slots beside each entry of NodeLinks, what a coarser link still owes that end in
   shares; StretchLevels the least level of each stretch of a block of the sort by level, as its
   count found them. */
#define QVK_LTS_PARAMETERS(S, RO, RW, TX, IN)                                                      \
  IN(FQVKSimParameters, Sim)                                                                       \
  S(uint, SubIdx)                                                                                  \
  S(uint, MaxLevel)                                                                                \
  S(float, LtsSafety)                                                                              \
  RW(uint, NodeLvl)                                                                                \
  RW(uint, NodeLvlB)                                                                               \
  RW(uint, LinkLvl)                                                                                \
  RW(uint, NodeEdge)                                                                               \
  RW(float, LinkStable)                                                                            \
  RO(float, NodeFloor)                                                                             \
  RO(uint, NodeLinkOther)                                                                          \
  RW(float, LtsStep)                                                                               \
  S(uint, DueNodes)                                                                                \
  S(uint, DueLinks)                                                                                \
  S(uint, DueNodesFrom)                                                                            \
  S(uint, DueLinksFrom)                                                                            \
  RW(uint, NodeList)                                                                               \
  RW(uint, LinkList)                                                                               \
  RW(uint, LtsBlocks)                                                                              \
  RW(uint, LtsDue)                                                                                 \
  RW(float, Owed)                                                                                  \
  RW(float, LinkVol)                                                                               \
  RW(float, QMean)                                                                                 \
  RW(uint, WetCount)                                                                               \
  RW(uint, EdgeList)                                                                               \
  RW(uint, EdgeCount)                                                                              \
  RW(uint, StretchLevels)

/* The parameter structures and their member lists, included structures first. */
#define QVK_PARAMETER_STRUCT_LIST(P)                                                               \
  P(FQVKSimParameters, QVK_SIM_PARAMETERS)                                                         \
  P(FQVKDepthParameters, QVK_DEPTH_PARAMETERS)                                                     \
  P(FQVKGaugeParameters, QVK_GAUGE_PARAMETERS)                                                     \
  P(FQVKRadarParameters, QVK_RADAR_PARAMETERS)                                                     \
  P(FQVKSoilParameters, QVK_SOIL_PARAMETERS)                                                       \
  P(FQVKLtsParameters, QVK_LTS_PARAMETERS)

/* The 33 kernels: entry point, source (QVKSim.usf or QVKSimLTS.usf), parameter structure, shape
   (ITEMS, PIXELS or ONCE) and thread-group size, in the order the host runs them. */
#define QVK_KERNEL_LIST(K)                                                                         \
  K(LinkAreaCS, QVKSim, FQVKSimParameters, ITEMS, 64, 1)                                           \
  K(NodeDtCS, QVKSim, FQVKSimParameters, ITEMS, 64, 1)                                             \
  K(ClockCS, QVKSim, FQVKSimParameters, ONCE, 1, 1)                                                \
  K(LinkFluxCS, QVKSim, FQVKSimParameters, ITEMS, 64, 1)                                           \
  K(NodeScaleCS, QVKSim, FQVKSimParameters, ITEMS, 64, 1)                                          \
  K(LinkScaleCS, QVKSim, FQVKSimParameters, ITEMS, 64, 1)                                          \
  K(NodeUpdateCS, QVKSim, FQVKSimParameters, ITEMS, 64, 1)                                         \
  K(SoilCS, QVKSim, FQVKSoilParameters, ITEMS, 64, 1)                                              \
  K(DrainOutCS, QVKSim, FQVKSoilParameters, ITEMS, 64, 1)                                          \
  K(DrainInCS, QVKSim, FQVKSoilParameters, ITEMS, 64, 1)                                           \
  K(RechargeCS, QVKSim, FQVKSoilParameters, ITEMS, 64, 1)                                          \
  K(SoilClockCS, QVKSim, FQVKSoilParameters, ONCE, 1, 1)                                           \
  K(ProbeCS, QVKSim, FQVKRadarParameters, ONCE, 1, 1)                                              \
  K(GaugeCS, QVKSim, FQVKGaugeParameters, ITEMS, 64, 1)                                            \
  K(DepthCS, QVKSim, FQVKDepthParameters, PIXELS, 8, 8)                                            \
  K(RadarCS, QVKSim, FQVKRadarParameters, PIXELS, 8, 8)                                            \
  K(LtsLinkAreaFirstCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                \
  K(LtsRecordCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                       \
  K(LtsClockCS, QVKSimLTS, FQVKLtsParameters, ONCE, 1, 1)                                          \
  K(LtsNodeLevelCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                    \
  K(LtsSmoothACS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                      \
  K(LtsSmoothBCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                      \
  K(LtsNodeFinalCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                    \
  K(LtsCountCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 8, 1)                                         \
  K(LtsOffsetsCS, QVKSimLTS, FQVKLtsParameters, ONCE, 1, 1)                                        \
  K(LtsScatterCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 8, 1)                                       \
  K(LtsWetLinksCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 8, 1)                                        \
  K(LtsLinkAreaFluxCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                 \
  K(LtsLinkFluxCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                     \
  K(LtsNodeScaleCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                    \
  K(LtsNodeScaleAllCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 1, 1)                                  \
  K(LtsLinkScaleCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                    \
  K(LtsEdgeNetCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 1, 1)                                       \
  K(LtsNodeUpdateCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)                                   \
  K(LtsLinkMeanCS, QVKSimLTS, FQVKLtsParameters, ITEMS, 64, 1)

#endif
