-- An edit made through Ardour's controls shortly after a program change must stick.
--
-- A stereo track with KESTRALUM; 30 times: a factory program is chosen through Ardour's preset
-- mechanism, then, 30 to 59 ms later (as control surfaces, scripts and MIDI-mapped controls
-- act), Master Mix is set to a value no program uses and the plug-in's Bypass is switched on,
-- which no program touches. Half a second later both must still hold what was set, in Ardour's
-- view and in the plug-in's state.
--
-- Run by scripts/ardour-check.sh: ardour7-lua program-edit-timing.lua (env KL_SESSION_DIR).

local dir = assert (os.getenv ("KL_SESSION_DIR"), "KL_SESSION_DIR not set")
local name = "program-edit-timing"
local programs = { "Neon Lead", "Crystal Voice", "Deep Resonance" }
local tries = 30

local function say (text)
	print ("program-edit-timing: " .. text)
end

local common = dofile (assert (os.getenv ("KL_SCRIPTS"), "KL_SCRIPTS not set") .. "/common.lua")
local parameter_index = common.parameter_index

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (dir, name, 48000)
assert (session, "could not create the session in " .. dir)
local list = Session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = list:front ()
local processor = ARDOUR.LuaAPI.new_plugin (Session, "KESTRALUM", ARDOUR.PluginType.VST3, "")
assert (not processor:isnil (), "KESTRALUM (VST3) not found")
track:add_processor_by_index (processor, 0, nil, true)
ARDOUR.LuaAPI.usleep (500000)

local plugin = processor:to_insert ():plugin (0)
local mix = parameter_index (plugin, "Master Mix")
local bypass = parameter_index (plugin, "Bypass")

local mix_lost, bypass_lost = {}, {}
for try = 1, tries do
	local program = programs[(try - 1) % #programs + 1]
	local preset = plugin:preset_by_label (program)
	assert (preset and preset.valid, "the host lists no program named " .. program)
	local edit = 0.305 + 0.01 * (try % 10)
	local delay_ms = 29 + try
	assert (plugin:load_preset (preset), "the host could not load " .. program)
	ARDOUR.LuaAPI.usleep (delay_ms * 1000)
	ARDOUR.LuaAPI.set_processor_param (processor, mix, edit)
	ARDOUR.LuaAPI.set_processor_param (processor, bypass, 1)
	ARDOUR.LuaAPI.usleep (500000)

	local mix_now = ARDOUR.LuaAPI.get_processor_param (processor, mix)
	local bypass_now = ARDOUR.LuaAPI.get_processor_param (processor, bypass)
	if math.abs (mix_now - edit) > 1e-4 then
		mix_lost[#mix_lost + 1] = string.format ("%s +%d ms: %.3f instead of %.3f", program, delay_ms, mix_now, edit)
	end
	if bypass_now < 0.5 then
		bypass_lost[#bypass_lost + 1] = string.format ("%s +%d ms", program, delay_ms)
	end
	ARDOUR.LuaAPI.set_processor_param (processor, bypass, 0)
	ARDOUR.LuaAPI.usleep (100000)
end

-- The plug-in's own state agrees with the last edit.
ARDOUR.LuaAPI.set_processor_param (processor, bypass, 1)
ARDOUR.LuaAPI.usleep (300000)
Session:save_state ("", false, false, false, false, false)
local f = io.open (dir .. "/" .. name .. ".ardour", "rb")
local text = f and f:read ("a") or ""
if f then f:close () end
local chunk = text:match ('<Processor[^>]-name="KESTRALUM".-<chunk>(.-)</chunk>') or ""
local document = common.base64_decode (chunk)
local saved_mix = tonumber (document:match ('<PARAM id="mix" value="([^"]+)"') or "")
local saved_bypass = tonumber (document:match ('<PARAM id="bypass" value="([^"]+)"') or "")
local last_edit = 0.305 + 0.01 * (tries % 10)
local state_ok = saved_mix ~= nil and math.abs (saved_mix - last_edit) < 1e-4 and saved_bypass == 1

say (string.format ("Master Mix edits lost: %d of %d%s", #mix_lost, tries,
	#mix_lost > 0 and (" (" .. table.concat (mix_lost, "; ") .. ")") or ""))
say (string.format ("Bypass switches lost: %d of %d%s", #bypass_lost, tries,
	#bypass_lost > 0 and (" (" .. table.concat (bypass_lost, "; ") .. ")") or ""))
say (string.format ("plug-in state after the last edit: mix %s, bypass %s", tostring (saved_mix), tostring (saved_bypass)))
say ((#mix_lost == 0 and #bypass_lost == 0 and state_ok) and "PASS" or "FAIL")
close_session ()
