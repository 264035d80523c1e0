-- What the ardour-check scripts share; each loads it with dofile from KL_SCRIPTS.
local common = {}

-- The index of the plug-in parameter with this label; an error names a missing one.
function common.parameter_index (plugin, label)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == label then
			return i
		end
	end
	error ("no parameter named " .. label)
end

-- The bytes of a base64 text, as Ardour stores a plug-in's state in a session.
function common.base64_decode (text)
	local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
	local lookup = {}
	for i = 1, #alphabet do lookup[alphabet:byte (i)] = i - 1 end
	local out, bits, count = {}, 0, 0
	for i = 1, #text do
		local v = lookup[text:byte (i)]
		if v then
			bits = (bits << 6) | v
			count = count + 6
			if count >= 8 then
				count = count - 8
				out[#out + 1] = string.char ((bits >> count) & 0xff)
			end
		end
	end
	return table.concat (out)
end

return common
