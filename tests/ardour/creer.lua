-- Builds a fresh 48 kHz session for the Ardour tests: one track named "Voix" (mono or stereo,
-- strict I/O as tracks made in Ardour's window have by default) with the plug-in first in it,
-- optionally routed through a stereo bus, then places a recording on the track DEBUT samples
-- after the session's start. The silence before it matters: before an export Ardour runs the
-- first samples of the range through the plug-ins once to fill their latency, then starts the
-- range again, so a recording at the very start would meet a plug-in that has already heard its
-- first samples, where the renderer starts from silence. Ardour 7.3 has no headless import, so the source, the regions, the playlist entry and
-- the session range are written into the saved session file, as an import would have written
-- them; the next stage checks what Ardour made of them.
--
-- ardour7-lua creer.lua DOSSIER CANAUX vst3|lv2 FICHIER LONGUEUR DEBUT [bus]

local dossier, canaux, format, fichier, longueur, debut, avecBus =
	arg[1], tonumber(arg[2]), arg[3], arg[4], tonumber(arg[5]), tonumber(arg[6]), arg[7] == "bus"
local nom = "velouta"
local frequence = 48000

local greffons = {
	vst3 = { id = "Velouta", type = ARDOUR.PluginType.VST3 },
	lv2 = { id = assert(os.getenv("VELOUTA_URI_LV2"), "VELOUTA_URI_LV2 absent"), type = ARDOUR.PluginType.LV2 },
}
local greffon = assert(greffons[format], "format inconnu : " .. tostring(format))

assert(create_session(dossier, nom, frequence), "création de la session impossible")

local piste = Session:new_audio_track(canaux, 2, nil, 1, "Voix", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, false):front()
piste:set_strict_io(true)
local proc = ARDOUR.LuaAPI.new_plugin(Session, greffon.id, greffon.type, "")
assert(not proc:isnil(), "greffon " .. format .. " introuvable")
assert(piste:add_processor_by_index(proc, 0, nil, true) == 0, "insertion du greffon refusée")

-- A mono track's panner is bypassed: Ardour then sends the track unchanged to both sides, where
-- the panner's pan law (even hard left) would scale it by a gain a little off 1. A stereo track
-- keeps its default balance, which passes both channels unchanged.
if canaux == 1 then
	piste:panner_shell():set_bypassed(true)
end

-- Every output is wired here, once Ardour's own automatic connection of new routes, which runs on
-- a thread of its own, has had its turn: a session saved before it had run left the bus
-- unconnected now and then (an export of pure silence), and one that ran after the wiring here
-- would add its own connections. It has had its turn once every output of the new routes is
-- connected somewhere.
local function attendreRaccordsAutomatiques(routes)
	local debut = ARDOUR.LuaAPI.monotonic_time()
	local function raccordees()
		for _, route in ipairs(routes) do
			for i = 0, route:n_outputs():n_audio() - 1 do
				if not route:output():audio(i):connected() then
					return false
				end
			end
		end
		return true
	end
	while not raccordees() do
		assert(ARDOUR.LuaAPI.monotonic_time() - debut < 60e6, "Ardour n'a pas raccordé les nouvelles routes en 60 s")
		sleep(0.05)
	end
end

local function raccorder(source, cible, quoi)
	for i = 0, 1 do
		local sortie = source:output():audio(i)
		sortie:disconnect_all()
		assert(sortie:connect(cible:input():audio(i):name()) == 0, "raccordement impossible : " .. quoi)
	end
end

if avecBus then
	local bus = Session:new_audio_route(2, 2, nil, 1, "Bus", ARDOUR.PresentationInfo.Flag.AudioBus,
		ARDOUR.PresentationInfo.max_order):front()
	attendreRaccordsAutomatiques({ piste, bus })
	raccorder(piste, bus, "piste vers bus")
	raccorder(bus, Session:master_out(), "bus vers Master")
	bus = nil
else
	attendreRaccordsAutomatiques({ piste })
	raccorder(piste, Session:master_out(), "piste vers Master")
end

assert(Session:save_state("", false, false, false, false, false) == 0, "enregistrement impossible")
proc = nil
piste = nil
collectgarbage()
close_session()

-- The recording goes into the session's own audio folder (named after the session's folder),
-- where Ardour looks for the sources that a session file names without a path.
local base = fichier:match("([^/]+)$")
local audio = dossier .. "/interchange/" .. dossier:match("([^/]+)/*$") .. "/audiofiles/" .. base
local entree = assert(io.open(fichier, "rb"))
local sortie = assert(io.open(audio, "wb"))
sortie:write(entree:read("a"))
entree:close()
sortie:close()

local chemin = dossier .. "/" .. nom .. ".ardour"
local f = assert(io.open(chemin, "r"))
local xml = f:read("a")
f:close()

local compteur = assert(tonumber(xml:match('id%-counter="(%d+)"')), "id-counter absent")
local function nouvelId()
	compteur = compteur + 1
	return tostring(compteur)
end

local superclocks = Temporal.superclock_ticks_per_second() // frequence
local function temps(echantillons)
	return "a" .. tostring(echantillons * superclocks)
end
local sources, attributsSources = {}, {}
for c = 0, canaux - 1 do
	local id = nouvelId()
	table.insert(sources, string.format(
		'<Source name="%s" type="audio" flags="" id="%s" channel="%d" origin="%s"/>', base, id, c, fichier))
	table.insert(attributsSources, string.format('source-%d="%s" master-source-%d="%s"', c, id, c, id))
end

-- Fades and the envelope stay off so that the region plays the file sample for sample.
local function region(entier)
	return string.format('<Region name="%s" id="%s" type="audio" position="%s" start="a0" length="%s@%s"'
		.. ' whole-file="%d" muted="0" opaque="1" locked="0" layering-index="0" scale-amplitude="1"'
		.. ' envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0"'
		.. ' fade-out-active="0" channels="%d" %s/>',
		(base:gsub("%.%w+$", "")), nouvelId(), temps(debut), temps(longueur), temps(debut), entier and 1 or 0, canaux, table.concat(attributsSources, " "))
end

local remplacements = {
	{ "<Sources/>", function() return "<Sources>" .. table.concat(sources) .. "</Sources>" end },
	{ "<Regions/>", function() return "<Regions>" .. region(true) .. "</Regions>" end },
	{ '(<Playlist [^>]-name="Voix"[^>]-)/>',
		function(balise) return balise .. ">" .. region(false) .. "</Playlist>" end },
	{ "<Locations/>", function()
		return '<Locations><Location id="' .. nouvelId() .. '" name="session" start="a0" end="' .. temps(debut + longueur)
			.. '" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>'
	end },
	-- Last, once every new object has its number.
	{ 'id%-counter="%d+"', function() return 'id-counter="' .. nouvelId() .. '"' end },
}
for _, r in ipairs(remplacements) do
	local n
	xml, n = xml:gsub(r[1], r[2], 1)
	assert(n == 1, "session : " .. r[1] .. " introuvable")
end
f = assert(io.open(chemin, "w"))
f:write(xml)
f:close()
print("session créée : " .. chemin)
