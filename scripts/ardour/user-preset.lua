-- A preset saved through Ardour's own plug-in preset menu loads again, without hanging Ardour.
--
-- A stereo track with KESTRALUM; Root Note is set to E and Master Mix to 37 %, and Ardour saves
-- a user preset (a .vstpreset of the plug-in's state). Then the factory program "Neon Lead" is
-- chosen, and the user preset loaded: Ardour's view and the plug-in's values must be the
-- preset's again. Ardour 7.3 holds a lock while it hands the preset to the plug-in; a plug-in
-- that calls back into it synchronously there hangs it for good (the script then times out).
--
-- Run by scripts/ardour-check.sh: ardour7-lua user-preset.lua (env KL_SESSION_DIR).

local dir = assert (os.getenv ("KL_SESSION_DIR"), "KL_SESSION_DIR not set")

local function say (text)
	print ("user-preset: " .. text)
	io.stdout:flush ()
end

local parameter_index = dofile (assert (os.getenv ("KL_SCRIPTS"), "KL_SCRIPTS not set") .. "/common.lua").parameter_index

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (dir, "user-preset", 48000)
assert (session, "could not create the session in " .. dir)
local list = Session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = list:front ()
local processor = ARDOUR.LuaAPI.new_plugin (Session, "KESTRALUM", ARDOUR.PluginType.VST3, "")
assert (not processor:isnil (), "KESTRALUM (VST3) not found")
track:add_processor_by_index (processor, 0, nil, true)
ARDOUR.LuaAPI.usleep (500000)

local plugin = processor:to_insert ():plugin (0)
local edits = {
	{ label = "Root Note", value = 4 / 11 },
	{ label = "Master Mix", value = 0.37 },
}
for _, edit in ipairs (edits) do
	edit.index = parameter_index (plugin, edit.label)
	ARDOUR.LuaAPI.set_processor_param (processor, edit.index, edit.value)
end
ARDOUR.LuaAPI.usleep (300000)

local saved = plugin:save_preset ("KESTRALUM check")
assert (saved and saved.valid, "Ardour could not save a user preset")
say ("saved user preset " .. saved.uri)

local neon = plugin:preset_by_label ("Neon Lead")
assert (neon and neon.valid and plugin:load_preset (neon), "the host could not load Neon Lead")
ARDOUR.LuaAPI.usleep (300000)

say ("loading the user preset")
local loaded = plugin:load_preset (saved)
ARDOUR.LuaAPI.usleep (500000)
say ("user preset loaded: " .. tostring (loaded))

local failures = loaded and 0 or 1
for _, edit in ipairs (edits) do
	local now = ARDOUR.LuaAPI.get_processor_param (processor, edit.index)
	local ok = math.abs (now - edit.value) < 1e-4
	say (string.format ("%-11s %.4f, expected %.4f: %s", edit.label, now, edit.value, ok and "PASS" or "FAIL"))
	if not ok then failures = failures + 1 end
end
say (failures == 0 and "PASS" or "FAIL")
close_session ()
