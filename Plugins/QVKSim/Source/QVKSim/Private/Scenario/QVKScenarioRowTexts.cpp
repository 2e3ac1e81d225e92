// The texts of the page's setting rows: label, unit and tooltip, each a localisable text of the
// page's namespace keyed by the row's short code (the tooltip's key is the code and "_Tip").
#include "Scenario/QVKScenarioRows.h"

#include <string_view>

namespace {

// Fields go by position: code, label, unit key, unit text, tooltip. Rows that share a unit key,
// such as "h" or "hstart", repeat the same unit text, so change them together; a different wording
// needs a key of its own, as "x" and "xshare" have. Adjacent literals join without a space, so a
// piece that breaks between words ends in one, and a comma lost between two fields merges them and
// moves the later ones up. Some tooltips say "above" or "below" and so depend on the order of the
// rows on the page.
const FQVKRowText RowTexts[] = {
    {"Base", "Start from", "", "",
     "Where the tide comes from. Date and time: NOAA's tide for the chosen date at "
     "the Golden Gate and Carquinez, predicted, or measured for past times when "
     "the observed-water box is ticked. Right now: the run starts a few hours ago "
     "with measured tides and the latest USGS creek flows, catches up to the "
     "present and carries on with the forecast tide. Site files: the site's "
     "built-in tide and design storm from its data folder, with no internet "
     "needed."},
    {"Start", "Start (Pacific time)", "", "",
     "Date and clock time at which the run begins, in Pacific time (daylight "
     "saving is handled for you). All the hours on this page and on the graph "
     "count from this moment, so 'rain starts at 12 h' means twelve hours after "
     "this start."},
    {"King", "Find highest tide in the 30 days from this date", "", "",
     "Asks NOAA for the San Francisco tide tables and finds the highest high tide "
     "in the 30 days from the date above (often a king tide in winter). The start "
     "is moved so that this high tide comes the number of hours set below after "
     "the start, giving the bay and the creeks time to settle first."},
    {"Align", "line up storm, wind and wave with it", "", "",
     "When the highest tide is found, also move the storm so its heaviest rain "
     "(the cold-front band) arrives at high tide, centre the wind on it and peak "
     "the surge pulse on it. That stacks the hazards, the classic worst case for "
     "low-lying shoreline. Untick to keep your own timing."},
    {"Lead", "High tide this long after the start", "h", "h",
     "How many hours after the start the high tide should come when you use the "
     "button above. Twelve hours or more lets the model spin up through a full "
     "tide cycle before the peak."},
    {"Obs", "Observed water level for past times", "", "",
     "For times that are already past, use the water level NOAA actually measured "
     "instead of the predicted tide. Measurements include everything the "
     "prediction leaves out: storm surge, wind setup, El Nino and Kelvin waves. "
     "Future times always use the prediction."},
    {"RainRec", "Rain from gauge records", "", "",
     "For a past date the rain comes from what NOAA's archive recorded instead of "
     "the atmospheric-river storm model, whose settings and event list are then "
     "ignored; each spot gets the storm total of the rain gauges around it "
     "(volunteer CoCoRaHS and cooperative gauges read each morning at 7, plus the "
     "airport weather stations) and the hour-by-hour timing of the nearest two "
     "airport stations, which record every hour; the ground wetness setting still "
     "decides how much runs off."},
    {"FcRain", "Rain from the weather forecast (Right Now)", "", "",
     "For a Right Now run the rain comes from the National Weather Service "
     "forecast, its 6-hour precipitation amounts on a grid of points about 20 km "
     "apart across the map, spread evenly through each 6 hours; each spot gets the "
     "total of the forecast points around it and the timing of the nearest two; an "
     "approaching atmospheric river shows as heavy forecast totals, wettest on the "
     "coast ranges; the ground wetness setting still decides how much runs off."},
    {"MeasQ", "Measured creek flow as input", "", "",
     "For a past date every USGS gauge's flow is always downloaded and drawn in "
     "the gauge panel (white) beside the model's flow, and the flow measured at "
     "the start runs down each creek as base flow; ticking this feeds the measured "
     "flow in at each gauge for the whole run and switches off the rain on the "
     "land above that gauge so it is not counted twice; flooding downstream of a "
     "gauge then follows what really came down the creek, upstream of it is no "
     "longer modelled; gauges without data for the date are left to the rain."},
    {"AndOut", "Anderson lets out what was measured below its dam", "", "",
     "For a past date; the model's reservoirs have no outlet works and only spill, "
     "but Valley Water releases water from Anderson through its outlet (also "
     "through the February 2017 storm); ticking this takes the flow measured by "
     "the USGS gauge just below the dam (Coyote Creek near Madrone: outlet "
     "releases and spill together) out of Anderson's pool and puts it into the "
     "creek at the gauge, so the flood below the dam starts from what Anderson "
     "really let out and Anderson's level shows whether the rain into it was "
     "right; it reproduces a past flood (a forecast has no record of releases); "
     "left out when the gauge has no data for the date and when measured creek "
     "flow is fed in at a gauge further down Coyote Creek."},
    {"WarmD", "Warm up the bay before the start", "", "",
     "For a date: start the run some hours early, driven by the real or predicted "
     "tides, so the bay is already moving as it really was at the start instead of "
     "flat and still. Worth it when the tide matters (the bay, its shores, sloughs "
     "and tidal creeks); not needed for a flood inland. Right Now always warms up."},
    {"Warm", "Warm-up before the start", "h", "h",
     "How long before the start (for Right Now, before the present) the run "
     "begins; a run starts with the bay flat and still, which it never is (the "
     "South Bay's tide is about twice the Golden Gate's and comes an hour or more "
     "later, and the currents never stop); these hours replay the real tides, "
     "measured or predicted, so the bay is already moving when the scenario "
     "begins; 12 hours, one tide cycle, is enough; 0 starts flat; the warm-up is "
     "shaded on the graph and recorded with the run."},
    {"Dur", "Length of the run", "h", "h",
     "How many hours of bay time to simulate. On the whole bay the model runs "
     "about 50 times faster than real time, so a 48 hour run takes about an hour "
     "to watch; the [ and ] keys change the speed."},
    {"Slr", "Sea level rise", "m", "m",
     "A permanent rise (or fall) added to the ocean at both boundaries and to the "
     "starting bay level. Use it for future sea level rise: pick a projection for "
     "the year you care about, for example from California's sea level rise "
     "guidance, and enter it here in metres (0.3 m is about 1 ft)."},
    {"OOn", "Ocean running high or low (El Nino, Kelvin wave)", "", "",
     "Raise (or lower) the ocean by a steady amount for the whole run. During El "
     "Nino, warm water and the coastal Kelvin waves it sends north keep sea level "
     "at the Golden Gate several inches to a foot above the tide tables for weeks "
     "to months."},
    {"OA", "Steady ocean anomaly", "m", "m",
     "Height of the steady ocean anomaly in metres (0.1 m is about 4 in). It is "
     "added wherever the tide is a prediction or comes from the site files; "
     "measured water levels already include it."},
    {"OBtn", "Use current ocean anomaly (NOAA San Francisco, last 30 days)", "", "",
     "Downloads the last 30 days of NOAA water levels at San Francisco (or the 30 "
     "days before a past start date) and averages the difference between what was "
     "measured and what the tide tables predicted. That average is the slow ocean "
     "anomaly, and it is put in the box above. The last 7 days are shown too, so "
     "you can see whether it is still rising."},
    {"KOn", "Add a short surge pulse (storm-forced coastal wave)", "", "",
     "Adds a short rise in sea level at the ocean boundary that travels in through "
     "the Golden Gate, such as a coastally trapped wave sent north by a storm far "
     "down the coast. Unlike the steady anomaly above it rises and falls over "
     "hours to days."},
    {"KA", "Peak height at the Golden Gate", "m", "m",
     "The highest point of the surge pulse at the Golden Gate, in metres. Negative "
     "values make a dip instead."},
    {"KP", "Peak at", "hstart", "h after start",
     "When the surge pulse is highest, in hours after the start of the run."},
    {"KD", "Length of the pulse", "h", "h",
     "The whole length of the pulse from start to finish, in hours; it rises and "
     "falls smoothly."},
    {"KL", "Delay at Carquinez", "h", "h",
     "How many hours later the pulse reaches the model's inland edge at Carquinez "
     "Strait, where the Delta water enters. It travels up through San Pablo Bay, "
     "so it arrives a few hours after the Golden Gate."},
    {"KS", "Share reaching Carquinez", "xshare", "x",
     "How much of the Golden Gate height arrives at Carquinez, as a fraction. A "
     "long, slow rise arrives almost whole; a short one is damped by the bay."},
    {"DOn", "Set the Delta outflow (rivers through Carquinez Strait)", "", "",
     "The model's eastern edge is Carquinez Strait, where the Sacramento and San "
     "Joaquin rivers leave the Delta; normally the water level there carries the "
     "river as it really was (the measured level at Martinez for past times, the "
     "measured Delta outflow of California DWR for predicted ones); ticking this "
     "sets the outflow by hand instead, for example for a large Central Valley "
     "flood; not used with the site's own tide."},
    {"DQ", "Net Delta outflow", "cfs", "cfs",
     "Net flow out of the Delta in cubic feet per second, held for the whole run. "
     "A dry summer runs about 5,000 to 10,000; a wet winter 50,000 to 150,000; the "
     "February 2017 floods about 300,000; the 1986 and 1997 floods over 500,000. "
     "The level at Carquinez rises with it, by about 0.06 m at 50,000 and 0.25 m "
     "at 340,000, as measured at Martinez in 2016 to 2023."},
    {"ArOn", "Atmospheric river", "", "",
     "Adds the rain of an atmospheric river: a long, narrow plume of tropical "
     "moisture that brings most of the Bay Area's big winter storms. Rain falls on "
     "every part of the watershed, runs off according to the ground wetness and "
     "the hills, and flows down the creeks into the bay."},
    {"Cat", "AR category", "", "",
     "Strength on the CW3E atmospheric river scale, 1 (weak) to 5 (exceptional). "
     "Picking one fills in a typical Bay Area storm total and length for that "
     "category and places the storm so its cold front falls about 60 percent of "
     "the way into the run. You can change any of the values afterwards; the line "
     "below the section says what the category means."},
    {"Tot", "Storm total on low ground", "mm", "mm",
     "Total rain over the whole storm on low ground near the bay, in millimetres "
     "(25.4 mm = 1 inch). The hills get more, set by the hill factor. For scale, a "
     "soaking winter storm gives San Francisco 25 to 50 mm; the October 2021 AR5 "
     "gave it 102 mm in a day."},
    {"RDur", "Storm length", "RDurU", "h (cold front stays put)",
     "Hours from the first rain to the end of the showers. Changing it keeps the "
     "cold front at the same time and moves the start of the rain instead, so a "
     "longer storm starts earlier. Most of the rain comes ahead of and at the "
     "front, with lighter showers afterwards."},
    {"RSt", "Rain starts at", "hstart", "h after start",
     "When the first rain falls, in hours after the start of the run. A negative "
     "value means it began before the run, so the ground is already wet and the "
     "creeks already rising when the run begins."},
    {"Hill", "Windward hills get", "x", "x the low-ground rain",
     "How much more rain falls on hills facing the incoming moist air; rising air "
     "cools and rains out, so the rain peaks on windward slopes and spills a few "
     "kilometres past the crests; Mount Tamalpais and Kentfield, Ben Lomond and "
     "Boulder Creek, and the Oakland hills often get two to three times San "
     "Francisco's total; the boost follows how steeply the ground climbs into the "
     "wind, not its height, so high valleys facing away get little."},
    {"Inflow", "Moist air flows in from", "degN", "degrees from north (225 = SW)",
     "The compass direction the moist low-level air streams in from, in degrees "
     "from north. In Bay Area atmospheric rivers it usually comes from the "
     "southwest (about 225), which favours southwest-facing slopes; a more "
     "southerly flow (180) shifts the heavy rain to south-facing slopes. The "
     "windward boost and the rain shadow are both worked out along this direction."},
    {"Shadow", "Rain shadow behind ridges", "shadowU", "share lost",
     "How much rain is lost in the lee of a high ridge 12 to 40 km upwind; air "
     "that has crossed a ridge sinks and dries, so San Jose and Palo Alto (behind "
     "the Santa Cruz Mountains) and Walnut Creek (behind the Oakland hills) get "
     "less than the coast; at 0.4 a valley well behind a high ridge gets 60 "
     "percent of the low-ground rain; 0 turns the rain shadow off."},
    {"Sweep", "Rain band moves north to south in", "h", "h",
     "How long the rain band takes to cross the map from north to south as the "
     "front moves through. Zero makes the rain start everywhere at once; around 6 "
     "hours is typical of a front sagging down the coast."},
    {"Cells", "Rain cells (0 even, 1 radar-like)", "", "",
     "How the rain is spread out. At 0 it falls evenly within the band. At 1 it "
     "comes in heavier cells and streaks with gaps between, like a real radar "
     "picture; the average is the same, but some creeks get bursts much heavier "
     "than others."},
    {"Wet", "Ground before", "", "",
     "How wet the ground is when the rain starts. Dry ground (early in the season) "
     "soaks up much of the rain; saturated ground (after earlier storms) lets most "
     "of it run off into the creeks. This is often the biggest single factor in "
     "whether creeks flood."},
    {"WMode", "", "", "",
     "No wind leaves the water surface alone. Steady direction blows one way for "
     "the period you set. Storm shift follows a typical Bay Area winter storm: "
     "south-southeast winds ahead of the front, swinging to west-northwest behind "
     "it; with an atmospheric river on, its timing follows the storm "
     "automatically."},
    {"WSp", "Sustained speed", "ms", "m/s",
     "Sustained wind speed in metres per second (multiply by 2.24 for mph). A "
     "breezy afternoon is 8 to 10 m/s; a winter storm 15 to 25 m/s. The push on "
     "the water grows with roughly the square of the speed, so doubling the speed "
     "gives about four times the setup."},
    {"From", "Blowing from", "", "",
     "Shortcuts for the compass direction the wind comes from. NW is the common "
     "summer and post-frontal wind that blows down the length of the bay and piles "
     "water into the South Bay; S and SE are the winds ahead of a winter storm."},
    {"WDir", "Direction it blows from", "deg", "degrees from north",
     "The direction the wind blows from, in degrees clockwise from north, the "
     "weather convention: 0 is a north wind, 90 east, 180 south, 270 west, 315 "
     "northwest. The waves on the water and the arrow on the screen show it."},
    {"WSt", "Wind starts at", "hstart", "h after start",
     "When the wind starts, in hours after the start of the run. Negative values "
     "start it before the run. With Storm shift and an atmospheric river this is "
     "set by the storm instead."},
    {"WDur", "Wind lasts", "h", "h",
     "How many hours the wind blows before it stops. With Storm shift and an "
     "atmospheric river this is set by the storm instead."},
    {"Lev", "Alviso levee", "", "",
     "Which shoreline levees stand; the terrain predates the South San Francisco "
     "Bay Shoreline Project, which raises the old salt-pond berms between Alviso "
     "and Coyote Creek to an engineered levee with a crest of 15.2 ft (4.63 m) "
     "NAVD88; As surveyed: the berms as the terrain shows them (mostly 2-3 m); "
     "Built: Reaches 1-3, from Alviso Marina along the east side of Pond A12 and "
     "the south side of Pond A16 to Artesian Slough, finished in fall 2025, with "
     "the railroad crossing and Artesian Slough still open so that water can get "
     "around the east end; Full Phase I: also Reaches 4-5 along Pond A18 to Coyote "
     "Creek, with closures at the Union Pacific railroad and Artesian Slough (tide "
     "gate shut), as designed; the levee line is drawn in orange."},
    {"ResOn", "Reservoirs at their reported storage", "", "",
     "Each reservoir starts at the storage last reported for it, so it can take in "
     "only the room it really has before spilling; for a past date, at its storage "
     "on that date from the California Data Exchange Center (daily figures, or "
     "between the end-of-month figures where only those exist; reservoirs without "
     "figures start at their surveyed surface); for the present, from the "
     "California-Nevada River Forecast Center's monthly reservoir summary (end of "
     "last month), fetched when you press Play; Valley Water's smaller reservoirs "
     "(Calero, Almaden, Guadalupe, Lexington, Stevens Creek) are not in it and "
     "start 35 percent full; the terrain shows each reservoir's surface on its "
     "survey day and nothing below, so a reservoir emptier than that (Anderson, "
     "drawn down for its dam rebuild) starts at the surveyed surface and may let "
     "some water past; untick to start every reservoir at its surveyed surface."},
    {"AndFull", "Start Anderson Reservoir full", "", "",
     "Starts Anderson Reservoir at its spillway instead of at its reported "
     "storage; Valley Water has kept Anderson nearly empty since 2020 while the "
     "dam is rebuilt for earthquake safety, so today it can swallow a whole "
     "storm's runoff from its catchment; full, as in the February 2017 storm, "
     "every drop that reaches it spills down Coyote Creek through Coyote Valley "
     "and San Jose; works with or without the option above."},
    {"DrMMH", "Storm drain capacity", "DrMMHU", "mm of rain per hour (0 = no drains)",
     "The city's storm drains take standing water off the built-up land along the "
     "creek and empty it into the creek, up to this much rain per hour over that "
     "land; typical street drains are built for about 10 to 25 mm/h; 0 leaves them "
     "out (water standing behind levees then has no way back to the creek); the "
     "land they drain and the outfall each empties into are listed in the site's "
     "storm-drain file (named in the note below)."},
    {"DrGrav", "Outfalls with flap gates, by gravity (untick: pumped)", "", "",
     "With flap gates the drains only run while the water on the land stands "
     "higher than the creek at the outfall, and the creek cannot push back up "
     "them. Pumped, they keep emptying the land into the creek even when the creek "
     "is higher, as pump stations do in the low ground near the bay."},
    {"Lts", "Local time steps (faster, experimental)", "", "",
     "The standard solver moves the whole map forward in one step, as short as the "
     "fastest-changing compartment needs (a few tiny deep-water cells at the "
     "Golden Gate set about 0.2 s for everything); with local time steps each "
     "compartment steps as long as is stable for it, in powers of two of the "
     "shortest step, and the water each link moves is handed to both ends exactly, "
     "so none is lost or made; expect several times the speed; keep the standard "
     "solver as the reference until runs with both agree."},
    {"LtsR", "Longest step, times the shortest", "LtsRU", "x (rounded to 2, 4, 8 ... 256)",
     "How much longer the slowest-changing compartments may step than the fastest. "
     "16 gets most of the gain; 64 a little more. 1 makes local time steps take "
     "the same steps as the standard solver, a check that the two agree."},
    {"Rough", "Creek and land roughness (Manning's n)", "RoughU", "(the bay has its own, below)",
     "How much the creek beds, banks and land hold the water back. Higher slows a "
     "flood wave down the creeks and spreads it out. Smooth concrete channels are "
     "about 0.015, clean earth channels 0.03, creeks lined with willows and brush "
     "0.05 to 0.1. The open bay, the tidal sloughs and the creeks' tidal mouths "
     "(ground below 1 m) keep the site's own 0.035, so the tides are not changed."},
    {"SoilQ", "Runoff reaching the creeks at once", "SoilQU", "share",
     "Of the rain the ground lets run off, the share that runs straight to the "
     "creeks. Higher raises and sharpens the flood peaks."},
    {"SoilS", "Runoff seeping through the soil", "SoilSU", "share",
     "Water that soaks into the soil, as a share of the runoff, and seeps back out "
     "to the creeks over the following hours: the long high flows after a storm."},
    {"SoilSF", "Seep on flat and built-up land", "SoilSFU", "share (-1 = same as above)",
     "The seep share on the valley floor and the city instead of the one above: "
     "storm drains and paving carry the water off quickly, so less comes back out "
     "of the ground over the next day. Used only when the hills have a travel "
     "time. -1 = the same as the share above."},
    {"LandC", "Runoff follows the land cover", "", "",
     "The share of the rain that runs off comes from what covers the ground (ESA "
     "WorldCover 2021, 10 m): roofs and paving shed most of it, woods and brush "
     "soak more up, wetlands and open water shed it all. Without it: 40 percent on "
     "the hills, 60 on low ground."},
    {"LandN", "Roughness follows the land cover", "", "",
     "Creek beds, banks and land take their roughness from what covers them (ESA "
     "WorldCover 2021): woods and brush along a creek hold a flood back the most, "
     "grass and paving the least. The creek-roughness value above then scales them "
     "all (0.06 = as listed). The bay and tidal sloughs keep their own."},
    {"ChanW", "Channel width kept at creek roughness", "ChanWU", "m",
     "With roughness by land cover: the satellite map sees trees over a creek, not "
     "the open channel under them. The lowest ground across each link, up to this "
     "width, keeps the creek roughness; only the banks and floodplain beyond take "
     "the land cover's. 0 = land cover across the whole width."},
    {"BayN", "Bay roughness", "BayNU", "Manning's n",
     "Roughness of the open bay, mudflats and tidal sloughs. Lower lets the tide "
     "reach the far South Bay higher and sooner; higher holds it back. 0.025 fits "
     "the November 2026 king tides; 0 = the map's own value (0.035)."},
    {"HillH", "Hillslope travel time", "HillHU", "hours",
     "How long the quick runoff takes to come off the hills and down their side "
     "creeks into the main creeks. The hills are drawn in 400 m blocks, so without "
     "it the rain lands straight in each block's creek and floods peak too early. "
     "0 turns it off. Flat and built-up ground (the detailed land) has none: "
     "streets and storm drains are fast."},
    {"ILoss", "Initial loss", "ILossU", "mm",
     "How much rain the ground takes in before any of it runs off, the same "
     "everywhere. Dry ground after a dry spell takes in a lot of the first rain; "
     "soaked ground almost none. 0 turns it off."},
    {"ILossH", "Initial loss on the hills", "ILossHU", "mm (-1 = same as above)",
     "The hills' own initial loss, in place of the one above: natural soils on the "
     "hills take in more of the first rain than the built-up valley floor. In "
     "February 2017 about 15 mm on the hills (with none on the valley floor) "
     "reproduces Anderson Reservoir's spill and the flow at Madrone. -1 uses the "
     "value above everywhere."},
    {"Imperv", "Paved share of built-up land", "ImpervU", "(-1 = off)",
     "Roofs, streets and parking lots take in no rain, so their runoff comes at "
     "once even when the ground around them is dry and still taking in the first "
     "rain (the initial loss). This share of each compartment's built-up land runs "
     "off at once. About 0.6 for typical Bay Area suburbs. -1 turns it off: the "
     "initial loss then holds back all runoff."},
    {"Rch", "Recharge on the losing reach", "RchU", "mm/h over wet ground (0 = off)",
     "Where a creek runs over gravels that feed the groundwater, water standing in "
     "its bed, floodplain and percolation ponds soaks away; Coyote Creek through "
     "Coyote Valley (Anderson Dam to about Hellyer Park) is such a reach, with "
     "Valley Water's percolation ponds, where a moderate storm's runoff mostly "
     "sinks in before it reaches San Jose; the ground it applies to is listed in "
     "the site's recharge file (\"recharge.bin\"); 0 turns it off."},
    {"SoilN", "Initial loss from the soil's wetness on the date (NASA NLDAS)", "", "",
     "For a past date: how wet the top 40 cm of soil were at the start, from "
     "NASA's NLDAS-2 land model (1/8 degree, hourly). The drier the soil, the more "
     "of the first rain it takes in. Needs an Earthdata token (Data accounts on "
     "the start page); without one, or where NLDAS has no value, the initial loss "
     "above is used."},
    {"SoilF", "Soil full at", "SoilFU", "mm in the top 40 cm",
     "The water in the top 40 cm of soil at which it takes in no more rain. The "
     "initial loss is this minus what NLDAS shows, times the scale below."},
    {"SoilLS", "Soil room scale", "SoilLSU", "x",
     "Scales the soil's room for rain from NLDAS. 1 = the room in the top 40 cm as "
     "NLDAS gives it."},
    {"SoilH", "Soil seep time", "SoilHU", "hours",
     "How slowly the soaked-in water comes back out: after this many hours about "
     "two thirds of it has reached the creeks."},
    {"ActT", "Change", "", "",
     "Levee breach: a gap cut or washed through a levee or bank; every link within "
     "the radius of the point goes down to the elevation. Berm: a berm or sandbag "
     "wall; every link within the radius goes up to the elevation. Storm drains: "
     "the drains' capacity from that hour on, over the whole map (radius 0) or "
     "around the point (a pump station failing, drains shut by the creek)."},
    {"ActH", "At hour", "ActHU", "h after the start",
     "When the change happens, in hours after the scenario start (the same hours "
     "as the storms)."},
    {"ActLat", "Latitude", "ActLatU", "deg",
     "The point the change is centred on (WGS84 degrees, as Google Maps gives "
     "them)."},
    {"ActLon", "Longitude", "ActLonU", "deg",
     "The point the change is centred on (west is negative)."},
    {"ActR", "Radius", "ActRU", "m (storm drains: 0 = all)",
     "How far around the point the change reaches. A breach or berm affects every "
     "link whose middle lies within it, so keep it about the size of the gap or "
     "berm (tens of metres)."},
    {"ActZ", "Elevation", "ActZU", "m NAVD88",
     "Breach: the ground in the gap goes down to this. Berm: up to this. Metres "
     "above NAVD88, the datum of the terrain (the probe shows ground heights)."},
    {"ActD", "Drain capacity", "ActDU", "mm/h (0 = shut)",
     "Storm drains: their capacity from this hour on, in mm of rain per hour over "
     "the drained land. 0 shuts them (a failed pump station)."},
    {"ActG", "By gravity with flap gates (untick: pumped)", "", "",
     "Storm drains: by gravity they run only while the land stands above the "
     "creek; pumped they run regardless."},
};

} // namespace

// Looks a row up by its short code and returns the table's own entry, or null when no row has that
// code, so a caller has to test the result before using it. The table is constant and lasts as
// long as the program, so the pointer may be kept and must not be freed. The search runs from the
// top and stops at the first match: if a code were entered twice, the second row would never be
// found. The codes are all different at present.
const FQVKRowText* FindRowText(std::string_view key) {
  // The loop variable has to stay a reference, because its address is returned below. A copy would
  // be gone once the function returned and leave the caller with a dangling pointer.
  for (const FQVKRowText& text : RowTexts) {
    // Compares the characters of the whole code, with case, not the addresses of the strings.
    // Codes that begin alike therefore stay apart: a search for "ILossH" passes over "ILoss",
    // which comes earlier in the table, and stops at its own row, and "dur" does not find "Dur".
    if (key == text.Key) {
      // Gives access to the whole row, so one search serves for the label, the unit and the
      // tooltip.
      return &text;
    }
  }
  // Reached by an empty key and by keys that are not row codes: a unit key such as "hstart", a
  // tooltip key such as "Lead_Tip", or a fixed text's key such as "Title". The row table holds the
  // bare codes only, so a tooltip is found by looking up "Lead" and reading that row's tooltip.
  return nullptr;
}

namespace {

// One text with its complete key, for wording that has no unit or tooltip field beside it. Both
// members are plain pointers to string literals, so the table built from this type is set up at
// compile time and can be read even while other static objects are being initialised. Its keys
// share the page's text namespace with the row codes, the unit keys and the "_Tip" keys made from
// row codes. A new key should differ from all of those: "Lead_Tip", for example, would clash with
// the tooltip of the Lead row.
struct FFixedText {
  // The full key, suffix included. A button and its tooltip are two separate entries here, as with
  // "Save" and "Save_Tip", while a row keeps its tooltip in the same entry as its label. A missing
  // "_Tip" or "_Hint" entry is therefore not noticed through its button; asking for it just gives
  // an empty result. The pointer must not be null, since the search compares it as a string.
  const char* Key;
  // The English wording. Some entries quote others: the text of "EvIntro" repeats the label of
  // "AddEv" in quotation marks, and several tooltips and notes name the "Start Sim" button, which
  // is the entry "Run". Renaming a button or a tab means searching both tables for its old name,
  // as nothing ties the copies together.
  const char* Text;
};

// The page's other fixed texts: titles, buttons, notes and hints.
const FFixedText FixedTexts[] = {
    {"Title", "Create Scenario"},
    {"Back_Tip", "Closes this page without changing anything (Esc does the same): back to the run "
                 "that was already going, or to the start page if none is."},
    {"Next", "Next  >"},
    {"Next_Tip", "Goes to the next tab. Nothing is lost by skipping tabs: every tab keeps its "
                 "settings until you press Start Sim."},
    {"Run", "Start Sim"},
    {"Run_Tip",
     "Starts the simulation with the settings on every tab, including the tabs you have not "
     "opened (they keep their current values). If the land detail differs from what is loaded, "
     "the new land loads first, which can take a little while for the detailed areas."},
    {"Name", "Name"},
    {"Name_Tip", "Name for this scenario. It is used when you save it and is shown with the run "
                 "on screen."},
    {"Save", "Save"},
    {"Save_Tip",
     "Saves every setting on this page, with the name and description, in Saved/QVK/Scenarios, "
     "so you or anyone using this copy can load it later from the Load a scenario tab. Needs a "
     "name and a description."},
    {"Desc", "Description"},
    {"Desc_Tip", "What this scenario is for and what it shows: the event or question, where to "
                 "look, what was tuned. Saved with the scenario and shown in the Load a scenario "
                 "tab. Required to save."},
    {"Desc_Hint", "What is this scenario for? (required to save)"},
    {"Delete", "Delete"},
    {"Delete_Tip", "Deletes the selected scenario's file from Saved/QVK/Scenarios. Scenarios that "
                   "come with the program can't be deleted."},
    {"TideT", "Tide and timing"},
    {"KT", "Ocean conditions: El Nino, Kelvin waves"},
    {"ONote",
     "El Nino warm water and the coastal Kelvin waves it sends north raise the whole ocean for "
     "weeks to months, so over a run it acts as a steady offset. The button averages NOAA's "
     "observed minus predicted water level at the Golden Gate. For Right Now and past dates the "
     "observed water already includes it; it is added where the tide is a prediction."},
    {"KNote", "A storm far down the coast can send a shorter coastally trapped wave north that "
              "raises the Golden Gate for hours to days. It enters at the ocean boundary and the "
              "model carries it through the bay."},
    {"ArT", "Atmospheric river rainfall"},
    {"AddEv", "Add this storm to the event list"},
    {"AddEv_Tip",
     "Copies this storm (category, total, length and start) to the event list, so a series of "
     "storms can be lined up by setting up the next one here and adding it too. The storms are "
     "reviewed or removed on the Event list tab. Once the list holds any storm the list is what "
     "runs, and the storm set on this tab is only used for adding. The hill boost, inflow "
     "direction, rain shadow, sweep, cells and ground wetness of this tab apply to every storm in "
     "the list."},
    {"ArScale",
     "CW3E's atmospheric river scale rates how much water vapour an atmospheric river carries "
     "and how long it lasts at one place: one category higher when it lasts over 48 h, one lower "
     "under 24 h. It does not set rainfall: the total and length on this tab are the model's "
     "typical Bay Area values for the category and can be changed. The rain comes as a plume "
     "ahead of the cold front (marked on the graph), then showers."},
    {"WindT", "Wind on the water"},
    {"WFollow", "Storm shift is following the atmospheric river: the wind starts with the rain, "
                "swings from SSE to WNW at the cold front and dies away with the showers. Moving "
                "or lengthening the storm moves the wind with it."},
    {"WOffshore",
     "Note: a north or east wind blows offshore from the dry interior, and does not come with an "
     "atmospheric river (it usually means the storm has passed or is not arriving). For a storm, "
     "use Storm shift, or a south to west wind."},
    {"WNote", "Wind drags the water surface (stress = air density x drag x speed squared). A "
              "northwest wind down the bay piles water into the shallow South Bay; the effect "
              "grows with fetch and shrinks with depth."},
    {"LevT", "Levees and reservoirs"},
    {"LevNote", "South San Francisco Bay Shoreline Project: levee crest 15.2 ft (4.63 m) NAVD88 "
                "on the old salt-pond berms north of Alviso and the San Jose-Santa Clara "
                "wastewater plant. Whole-bay site only."},
    {"DrT", "Storm drains"},
    {"DetT", "Land detail"},
    {"DIntro",
     "In the area you choose, low-lying land is modelled in 40 m compartments on 2 m terrain "
     "instead of 400 m blocks on 10 m terrain, so water can pond in a few streets, fill an "
     "underpass or spill over one creek bank, as in the February 2017 Coyote Creek flood around "
     "Rock Springs. Outside the area, and on hills steeper than 5 percent or higher than 100 m "
     "(250 m in the Tri-Valley), the land stays in 400 m blocks. The bay itself is detailed in "
     "every choice."},
    {"DNote", "Changing the land detail reloads the land when you press Start Sim; the detailed "
              "choices take longer to load and to run. The choice is saved with the scenario."},
    {"SolvT", "Solver"},
    {"EvT", "Event list"},
    {"EvIntro",
     "Everything that happens in this scenario, in the order of the hour it starts: the storms, "
     "added on the Rainfall tab with \"Add this storm to the event list\", and the changes during "
     "the flood (levee breaches, berms, storm drains failing or pumps starting), added below. "
     "When the list holds no storm, the Rainfall tab's own storm runs if it is ticked. Hours "
     "count from the start of the run; a restart puts every change back first."},
    {"ActNew", "Add a change during the flood"},
    {"ActL", "What it is"},
    {"ActL_Hint", "e.g. Crew cuts the Coyote Canal levee"},
    {"ActAdd", "Add to the event list"},
    {"ActAdd_Tip", "Adds this change to the event list, in its place by hour."},
    {"EvEdit", "Edit"},
    {"EvEdit_Tip", "Takes this storm off the list and puts it on the Rainfall tab to change; add "
                   "it back from there."},
    {"ActEdit_Tip", "Takes this change off the list and puts it in the form below to change; add "
                    "it back from there."},
    {"EvDel", "Remove"},
    {"EvClear", "Remove all"},
    {"LoadT", "Load a saved scenario"},
    {"Load", "Load"},
    {"Load_Tip", "Replaces every setting on the other tabs with this saved scenario "
                 "(double-clicking it in the list does the same). Then press Start Sim, or change "
                 "things first."},
};

} // namespace

// Turns a key into a localisable text in the page's namespace, trying the fixed texts first and
// the row labels second. "Next_Tip" is found in the first table; "King" is not there, so the row
// table answers with "Find highest tide in the 30 days from this date". Because of that order, a
// fixed text given the same key as a row would hide the row's label here, while FindRowText would
// still return the row. No key is in both tables now.
qvk::FText PageFixedText(std::string_view key) {
  // Each call searches from the top, and the first match wins. The order of the entries matters
  // only if a key is entered twice, in which case the later wording would never be shown.
  for (const FFixedText& text : FixedTexts) {
    // The key has to match in full, so "Load_Tip" passes over both "LoadT" and "Load" before it
    // reaches its own entry.
    if (key == text.Key) {
      // Hands over the table's key, not the caller's. Both have the same characters here, but the
      // table's is a literal that ends in a null and lasts as long as the program, while a
      // string_view promises neither.
      return qvk::FText(ScenarioPageTextNamespace, text.Key, text.Text);
    }
  }
  // A row's label, for the rows that are buttons or choices of their own (King, Align, OBtn).
  if (const FQVKRowText* row = FindRowText(key)) {
    // Only the label can be reached this way; a row's unit and tooltip have to be read from the
    // entry that FindRowText returns. The text is built with the row's code as its key, so a
    // translation stored for the row's label is found under the same key. A row with an empty
    // label, such as "WMode", gives a text that has a key but no wording.
    return qvk::FText(ScenarioPageTextNamespace, row->Key, row->Label);
  }
  // A key found in neither table gives a default-made text and no error, so a mistyped key shows
  // up only as wording missing from the page. A row's tooltip key ends here too: "King_Tip" is no
  // fixed text, and no row has that as its code.
  return {};
}
