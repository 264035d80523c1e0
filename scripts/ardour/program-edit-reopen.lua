-- Edits made after a host program change must survive saving and reopening the session.
--
-- Phase "save" (env KL_PHASE=save): a stereo track with KESTRALUM; the factory program
-- "Neon Lead" is chosen through Ardour's preset mechanism (as from the editor's preset menu),
-- then Root Note is set to E, Pitch Shift to +5 st and Master Mix to 50 %; the session is saved.
-- Phase "check" (env KL_PHASE=check, a fresh ardour7-lua process): the session is reopened,
-- left running for a moment, and then
--   - the plug-in's own state (the chunk Ardour stores, saved again as a snapshot) must hold
--     the three edits and every other value exactly as saved in phase one;
--   - the host's view of every parameter must equal what it held when the session was saved.
--
-- Run by scripts/ardour-check.sh: ardour7-lua program-edit-reopen.lua (env KL_SESSION_DIR).

local dir = assert (os.getenv ("KL_SESSION_DIR"), "KL_SESSION_DIR not set")
local phase = os.getenv ("KL_PHASE") or "save"
local name = "program-edit-reopen"
local program = "Neon Lead"

-- Host-side values are normalised (0..1); the plug-in's state holds each value in its own units.
local edits = {
	{ label = "Root Note", id = "rootNote", normalised = 4 / 11, value = 4, shown = "E" },
	{ label = "Pitch Shift", id = "pitchShift", normalised = (5 + 24) / 48, value = 5, shown = "+5 st" },
	{ label = "Master Mix", id = "mix", normalised = 0.5, value = 0.5, shown = "50 %" },
}

local function say (text)
	print ("program-edit-reopen: " .. text)
end

local common = dofile (assert (os.getenv ("KL_SCRIPTS"), "KL_SCRIPTS not set") .. "/common.lua")
local parameter_index, base64_decode = common.parameter_index, common.base64_decode

local function read_file (path)
	local f = io.open (path, "rb")
	if not f then return nil end
	local text = f:read ("a")
	f:close ()
	return text
end

-- The plug-in's own state document inside a saved session file: id -> value text.
local function plugin_state (session_file)
	local text = read_file (session_file)
	if not text then return nil, "cannot read " .. session_file end
	local processor = text:match ('<Processor[^>]-name="KESTRALUM".-</Processor>')
	if not processor then return nil, "no KESTRALUM processor in " .. session_file end
	local chunk = processor:match ("<chunk>(.-)</chunk>")
	if not chunk then return nil, "no state chunk in " .. session_file end
	local document = base64_decode (chunk):match ("<KESTRALUM.-</KESTRALUM>")
	if not document then return nil, "no KESTRALUM state document in the chunk" end
	local values = {}
	for id, value in document:gmatch ('<PARAM id="([^"]+)" value="([^"]+)"') do
		values[id] = value
	end
	return values, document:match ('<KESTRALUM[^>]*>')
end

-- The host's view saved in a session file, in parameter order (Ardour writes one Port per
-- automatable parameter, in order).
local function host_ports (session_file)
	local text = read_file (session_file)
	local processor = text and text:match ('<Processor[^>]-name="KESTRALUM".-</Processor>')
	local ports = {}
	if processor then
		for value in processor:gmatch ('<Port id="%d+" value="([^"]+)"') do
			ports[#ports + 1] = tonumber (value)
		end
	end
	return ports
end

local function find_plugin ()
	for route in Session:get_routes ():iter () do
		local i = 0
		while true do
			local processor = route:nth_plugin (i)
			if processor:isnil () then break end
			if processor:display_name () == "KESTRALUM" then
				return processor
			end
			i = i + 1
		end
	end
	return nil
end


AudioEngine:set_backend ("None (Dummy)", "", "")

if phase == "save" then
	local session = create_session (dir, name, 48000)
	assert (session, "could not create the session in " .. dir)
	local list = Session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = list:front ()
	local processor = ARDOUR.LuaAPI.new_plugin (Session, "KESTRALUM", ARDOUR.PluginType.VST3, "")
	assert (not processor:isnil (), "KESTRALUM (VST3) not found")
	track:add_processor_by_index (processor, 0, nil, true)
	ARDOUR.LuaAPI.usleep (500000)

	local plugin = processor:to_insert ():plugin (0)
	local preset = plugin:preset_by_label (program)
	assert (preset and preset.valid, "the host lists no program named " .. program)
	assert (plugin:load_preset (preset), "the host could not load " .. program)
	say ("host loaded program \"" .. preset.label .. "\" (" .. preset.uri .. ")")
	ARDOUR.LuaAPI.usleep (500000)

	for _, edit in ipairs (edits) do
		ARDOUR.LuaAPI.set_processor_param (processor, parameter_index (plugin, edit.label), edit.normalised)
		ARDOUR.LuaAPI.usleep (200000)
	end
	ARDOUR.LuaAPI.usleep (500000)

	Session:save_state ("", false, false, false, false, false)
	local saved = plugin_state (dir .. "/" .. name .. ".ardour")
	for _, edit in ipairs (edits) do
		say (string.format ("saved %s = %s (expected %s)", edit.label, saved and saved[edit.id] or "?", edit.shown))
	end
	close_session ()
else
	local session = load_session (dir, name)
	assert (session, "could not open the session in " .. dir)
	ARDOUR.LuaAPI.usleep (1500000) -- the host runs a few process cycles after the restore

	local processor = find_plugin ()
	assert (processor, "the reopened session holds no KESTRALUM")
	local plugin = processor:to_insert ():plugin (0)

	Session:save_state ("reopened", false, false, false, false, false)
	local saved, saved_header = plugin_state (dir .. "/" .. name .. ".ardour")
	local now, now_header = plugin_state (dir .. "/reopened.ardour")
	assert (saved, saved_header)
	assert (now, now_header)
	say ("state saved:    " .. saved_header)
	say ("after reopen:   " .. now_header)

	local failures = 0
	for _, edit in ipairs (edits) do
		local ok = tonumber (now[edit.id]) == edit.value
		say (string.format ("%-12s after reopen = %s, expected %s (%s): %s", edit.label, now[edit.id] or "missing",
			tostring (edit.value), edit.shown, ok and "PASS" or "FAIL"))
		if not ok then failures = failures + 1 end
	end

	local changed = {}
	for id, value in pairs (saved) do
		if now[id] ~= value then
			changed[#changed + 1] = string.format ("%s %s -> %s", id, value, now[id] or "missing")
		end
	end
	table.sort (changed)
	say (string.format ("plug-in values that differ from the saved state: %d%s", #changed,
		#changed > 0 and (" (" .. table.concat (changed, ", ") .. ")") or ""))
	if #changed > 0 then failures = failures + 1 end

	local ports = host_ports (dir .. "/" .. name .. ".ardour")
	local mismatched = {}
	for i = 0, plugin:parameter_count () - 1 do
		local value = ARDOUR.LuaAPI.get_processor_param (processor, i)
		local expected = ports[i + 1]
		if expected == nil or math.abs (value - expected) > 1e-4 then
			mismatched[#mismatched + 1] = string.format ("%s %s -> %.4f", plugin:parameter_label (i),
				expected and string.format ("%.4f", expected) or "?", value)
		end
	end
	local compared = plugin:parameter_count ()
	say (string.format ("host parameters that differ from the saved session: %d of %d%s", #mismatched, compared,
		#mismatched > 0 and (" (" .. table.concat (mismatched, ", ") .. ")") or ""))
	if #mismatched > 0 or compared == 0 then failures = failures + 1 end

	say (failures == 0 and "PASS" or "FAIL")
	close_session ()
end
