-- An instance added, given a user preset through Ardour's preset menu and removed at once, 50
-- times in one process: Ardour must neither crash nor hang.
--
-- Loading a preset restores a state into the plug-in; removing the instance right after
-- terminates it on Ardour's main thread. A plug-in that calls Ardour from a thread of its own,
-- or after Ardour let go of the instance, meets a freed instance there.
--
-- Run by scripts/ardour-check.sh: ardour7-lua add-load-remove.lua (env KL_SESSION_DIR).

local dir = assert (os.getenv ("KL_SESSION_DIR"), "KL_SESSION_DIR not set")
local rounds = 50

local function say (text)
	print ("add-load-remove: " .. text)
	io.stdout:flush ()
end

local parameter_index = dofile (assert (os.getenv ("KL_SCRIPTS"), "KL_SCRIPTS not set") .. "/common.lua").parameter_index

AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (dir, "add-load-remove", 48000)
assert (session, "could not create the session in " .. dir)
local list = Session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = list:front ()

local function add_instance ()
	local processor = ARDOUR.LuaAPI.new_plugin (Session, "KESTRALUM", ARDOUR.PluginType.VST3, "")
	assert (not processor:isnil (), "KESTRALUM (VST3) not found")
	track:add_processor_by_index (processor, 0, nil, true)
	return processor
end

-- The preset: Master Mix at 37 %, saved from a first instance.
local first = add_instance ()
ARDOUR.LuaAPI.usleep (300000)
local mix = parameter_index (first:to_insert ():plugin (0), "Master Mix")
ARDOUR.LuaAPI.set_processor_param (first, mix, 0.37)
ARDOUR.LuaAPI.usleep (200000)
local saved = first:to_insert ():plugin (0):save_preset ("KESTRALUM add-load-remove")
assert (saved and saved.valid, "Ardour could not save a user preset")
track:remove_processor (first, nil, true)

local loaded = 0
for round = 1, rounds do
	local processor = add_instance ()
	if processor:to_insert ():plugin (0):load_preset (saved) then
		loaded = loaded + 1
	end
	track:remove_processor (processor, nil, true)
	if round % 10 == 0 then
		ARDOUR.LuaAPI.usleep (20000)
	end
end
ARDOUR.LuaAPI.usleep (300000)

say (string.format ("%d of %d instances added, loaded and removed", loaded, rounds))
say (loaded == rounds and "PASS" or "FAIL")
close_session ()
