-- A mono track with KESTRALUM must sound at the level of a stereo track fed the same signal
-- on both channels.
--
-- Each track runs Ardour's SinGen (220 Hz at -18 dBFS; on the stereo track the same sine on
-- both channels), then KESTRALUM with its default settings, then the level probe. The measure
-- is the RMS of the plug-in's first output channel over one second, after two seconds of
-- running. Mono tracks are tried with strict I/O (the default for new tracks in the editor)
-- and without it.
--
-- Run by scripts/ardour-check.sh: ardour7-lua mono-track-level.lua (env KL_SESSION_DIR).

local dir = assert (os.getenv ("KL_SESSION_DIR"), "KL_SESSION_DIR not set")
local tolerance = 0.1 -- dB

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (dir, "mono-track-level", 48000)
assert (session, "could not create the session in " .. dir)

local function add_track (name, inputs, strict)
	local list = Session:new_audio_track (inputs, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert (list:size () == 1, "could not add track " .. name)
	local track = list:front ()
	track:set_strict_io (strict)

	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "SinGen")
	assert (not generator:isnil (), "SinGen not found")
	track:add_processor_by_index (generator, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param (generator, 0, 220) -- Hz
	ARDOUR.LuaAPI.set_processor_param (generator, 1, -18) -- dB

	local plugin = ARDOUR.LuaAPI.new_plugin (Session, "KESTRALUM", ARDOUR.PluginType.VST3, "")
	assert (not plugin:isnil (), "KESTRALUM (VST3) not found")
	track:add_processor_by_index (plugin, 1, nil, true)

	local probe = ARDOUR.LuaAPI.new_luaproc (Session, "KESTRALUM Level Probe")
	assert (not probe:isnil (), "KESTRALUM Level Probe not found")
	track:add_processor_by_index (probe, 2, nil, true)

	local insert = plugin:to_insert ()
	return {
		name = name,
		probe = probe,
		pins = string.format ("track %d ch, plug-in in %d/out %d of %d/%d", inputs,
			insert:input_streams ():n_audio (), insert:output_streams ():n_audio (),
			insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio ()),
	}
end

local stereo = add_track ("Stereo", 2, true)
local monos = {
	add_track ("Mono", 1, true),
	add_track ("Mono, no strict I/O", 1, false),
}

ARDOUR.LuaAPI.usleep (3500000)

local function level (t)
	local rms = ARDOUR.LuaAPI.get_processor_param (t.probe, 0)
	local seconds = ARDOUR.LuaAPI.get_processor_param (t.probe, 2)
	return rms, seconds
end

local reference, seconds = level (stereo)
print (string.format ("mono-track-level: %-20s %7.2f dB RMS  (%s; %d s measured)", stereo.name, reference, stereo.pins, seconds))
local failures = 0
if seconds < 2 or reference < -60 then
	print ("mono-track-level: FAIL: the stereo reference is silent or did not run")
	failures = failures + 1
end
for _, t in ipairs (monos) do
	local rms = level (t)
	local ok = math.abs (rms - reference) <= tolerance
	print (string.format ("mono-track-level: %-20s %7.2f dB RMS  (%s) difference %+.2f dB: %s",
		t.name, rms, t.pins, rms - reference, ok and "PASS" or "FAIL"))
	if not ok then
		failures = failures + 1
	end
end
print (string.format ("mono-track-level: %s", failures == 0 and "PASS" or "FAIL"))

Session:save_state ("", false, false, false, false, false)
close_session ()
