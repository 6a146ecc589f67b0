-- One stage of the Ardour tests: loads a snapshot of a session made by creer.lua, checks that the
-- recording is where it was placed, then runs the given actions in order and closes. Each stage
-- runs in its own ardour7-lua process (closing a second session in one process can hang), and an
-- export never follows a change of the plug-in's activation or bypass in the same process
-- (Ardour 7.3's export then sometimes corrupts its heap): such a change is saved in a snapshot
-- that a later stage loads.
--
-- VELOUTA_LATENCE=N ardour7-lua etape.lua DOSSIER INSTANTANE DEBUT LONGUEUR ACTION...
--   N: the latency the plug-in reports, which Ardour must have compensated before any export
--   latence:N             the latency Ardour reports for the plug-in must be N samples
--   regler:id=v,...       sets parameters in real units (Threshold in dB, Mode's index...)
--   verifier:id=v,...     reads them back through Ardour
--   presets               lists the plug-in's factory presets as Ardour's preset menu has them
--   preset:NOM            loads the factory preset of that name, as the preset menu does
--   exporter:CHEMIN.wav   exports the master bus from the session's start to the recording's end
--   desactiver, activer   Ardour's own deactivation of the insert
--   contourner            the bypass Ardour offers for the insert (enable (false))
--   etat:ETAT             the insert must be in that state ("inactif", "actif, contourné"...)
--   sauver[:NOM]          saves the session, or a snapshot NOM of it without switching to it
--   voies                 describes how Ardour configured the plug-in's inputs and outputs
--   raccord:NOM           the track must feed the route NOM (Master or a bus) and no other

local dossier, instantane, debut, longueur = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local presetExport = "da514ee5-c707-4452-958e-5ea035d77500" -- velouta.preset

local parametres = {
	seuil = { nom = "Threshold", min = -50, max = 0 },
	frequence = { nom = "Frequency", min = 2000, max = 12000, asymetrie = 0.55979037 },
	plage = { nom = "Range", min = 0, max = 20 },
	mode = { nom = "Mode", min = 0, max = 1 },
	ecoute = { nom = "Listen", min = 0, max = 1 },
	sortie = { nom = "Output", min = -12, max = 12 },
	mix = { nom = "Mix", min = 0, max = 100 },
}

local function rapport(texte, ...)
	print("velouta-ardour : " .. string.format(texte, ...))
end

assert(load_session(dossier, instantane), "ouverture de " .. dossier .. " (" .. instantane .. ") impossible")

local piste = Session:route_by_name("Voix"):to_track()
assert(not piste:isnil(), "piste Voix absente")
local regions = {}
for r in piste:playlist():region_list():iter() do
	table.insert(regions, r)
end
assert(#regions == 1, "la piste devrait porter une région, elle en porte " .. #regions)
local region = regions[1]
assert(region:position():samples() == debut and region:length():samples() == longueur, string.format(
	"région chargée à %d sur %d échantillons, attendue à %d sur %d",
	region:position():samples(), region:length():samples(), debut, longueur))
region = nil
regions = nil

local proc = piste:nth_plugin(0)
assert(not proc:isnil(), "greffon absent de la piste")
local insert = proc:to_insert()

local greffon = insert:plugin(0)
local vst3 = greffon:get_info().type == ARDOUR.PluginType.VST3

-- Ardour compensates the plug-in's latency from figures it works out apart from the audio, on
-- threads of its own: a freshly loaded plug-in reports its latency once prepared, and Ardour then
-- realigns the session's routes. An export run on figures that still disagree comes out shifted
-- (16 samples late once, on a loaded machine). Every export waits until the figures agree and
-- have stopped moving; the engine keeps running its cycles meanwhile.
local latenceGreffon = assert(tonumber(os.getenv("VELOUTA_LATENCE")), "VELOUTA_LATENCE absent")
local intervalle, lecturesStables, limite = 0.05, 3, 60

local function secondesDepuis(debut)
	return (ARDOUR.LuaAPI.monotonic_time() - debut) / 1e6
end

-- How far ahead of the playhead the track reads its recording.
local function avanceLecture()
	for i = 0, 99 do
		local p = piste:nth_processor(i)
		if p:isnil() then
			break
		end
		if not p:to_diskreader():isnil() then
			return p:playback_offset()
		end
	end
	error("lecteur de la piste introuvable")
end

-- Ardour's figures on one line, and what disagrees in them. An export takes the master bus's
-- outputs and aligns them by the latency they count, so the track must read ahead by its own
-- latency plus what each route's outputs count down to there; a route's playback latency
-- without what lies downstream counts through its own outputs, with it through the ports they
-- feed. Some figures beyond that stay stale now and then, without shifting an export: on loading
-- a session on a loaded machine, the master's outputs counting less than the backend's ports
-- they feed (256 samples for 272); under valgrind, the session's worst output latency counting
-- less than the master's outputs (256 for 272, for a minute). They are shown, not judged.
local function latences()
	local ecarts, routes = {}, {}
	local function ecart(...)
		table.insert(ecarts, string.format(...))
	end
	local actif = proc:active()
	if actif and insert:signal_latency() ~= latenceGreffon then
		ecart("Ardour compte %d échantillons pour l'insert, %d attendus", insert:signal_latency(), latenceGreffon)
	end
	local duGreffon = actif and insert:signal_latency() or 0
	if piste:signal_latency() ~= duGreffon then
		ecart("la piste compte %d échantillons, son insert %d", piste:signal_latency(), duGreffon)
	end
	for r in Session:get_routes():iter() do
		local propre, sorties, aval = r:signal_latency(), r:playback_latency(false), r:playback_latency(true)
		table.insert(routes, string.format("%s %d + %d", r:name(), propre, sorties - propre))
		if not r:is_master() and sorties ~= aval then
			ecart("les sorties de %s comptent %d échantillons en aval, ce qu'elles alimentent %d", r:name(),
				sorties - propre, aval - propre)
		end
	end
	local avance = avanceLecture()
	if avance ~= piste:playback_latency(false) then
		ecart("la piste lit %d échantillons en avance, elle en compte %d jusqu'au master", avance, piste:playback_latency(false))
	end
	return string.format("%s ; lecture en avance de %d ; session : pire route %d, pire sortie %d", table.concat(routes, ", "),
		avance, Session:worst_route_latency(), Session:worst_output_latency()), ecarts
end

local function attendreAlignement()
	local debut = ARDOUR.LuaAPI.monotonic_time()
	local precedente, stables, signale = nil, 0, false
	while true do
		local figures, ecarts = latences()
		if #ecarts > 0 then
			stables = 0
			-- What a wait was for goes into the log, once.
			if not signale then
				rapport("latences d'Ardour en désaccord : %s (%s)", table.concat(ecarts, " ; "), figures)
				signale = true
			end
		elseif figures == precedente then
			stables = stables + 1
		else
			stables = 1
		end
		if stables == lecturesStables then
			rapport("latences d'Ardour alignées en %.2f s : %s", secondesDepuis(debut), figures)
			return
		end
		assert(secondesDepuis(debut) < limite, string.format("latences d'Ardour non alignées après %d s : %s (%s)",
			limite, #ecarts > 0 and table.concat(ecarts, " ; ") or "elles changent encore", figures))
		precedente = figures
		sleep(intervalle)
	end
end

attendreAlignement()

-- Both formats' settings are Ardour's plug-in controls: the VST3's parameters, normalised as the
-- format has them, and the LV2's control input ports, in real units. (The LV2's patch properties,
-- which Ardour 7.3 lists too, are write-only there.)
local function controle(id)
	local p = assert(parametres[id], "paramètre inconnu : " .. id)
	local automatable = insert:to_automatable()
	for i = 0, greffon:parameter_count() - 1 do
		if greffon:parameter_is_input(i) and greffon:parameter_label(i) == p.nom then
			return automatable:automation_control(
				Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false), p
		end
	end
	error("paramètre " .. p.nom .. " introuvable dans Ardour")
end

local function valeurHote(p, valeur)
	if not vst3 then
		return valeur
	end
	return ((valeur - p.min) / (p.max - p.min)) ^ (p.asymetrie or 1)
end

local function reglages(liste)
	local t = {}
	for id, valeur in liste:gmatch("([%a]+)=([^,]+)") do
		table.insert(t, { id = id, valeur = assert(tonumber(valeur)) })
	end
	assert(#t > 0, "réglages vides : " .. liste)
	return t
end

-- Values set through Ardour reach the plug-in with the next processed blocks: let two run before
-- any export.
local function attendreDeuxBlocs()
	local depart, debut = AudioEngine:processed_samples(), ARDOUR.LuaAPI.monotonic_time()
	while AudioEngine:processed_samples() - depart < 2 * Session:get_block_size() do
		assert(secondesDepuis(debut) < limite, "le moteur d'Ardour ne traite plus de blocs")
		sleep(intervalle)
	end
end

local actions = {}

function actions.latence(attendue)
	local latence = insert:signal_latency()
	rapport("latence rapportée par Ardour : %d échantillons (attendue %s)", latence, attendue)
	assert(latence == tonumber(attendue), "latence inattendue")
end

function actions.regler(liste)
	for _, r in ipairs(reglages(liste)) do
		local c, p = controle(r.id)
		c:set_value(valeurHote(p, r.valeur), PBD.GroupControlDisposition.NoGroup)
	end
	attendreDeuxBlocs()
end

function actions.verifier(liste)
	local bons = true
	for _, r in ipairs(reglages(liste)) do
		local c, p = controle(r.id)
		local attendue, lue = valeurHote(p, r.valeur), c:get_value()
		rapport("relu par Ardour : %s = %.6f (attendu %.6f)", p.nom, lue, attendue)
		bons = bons and math.abs(lue - attendue) < 1e-4
	end
	assert(bons, "réglages non restitués")
end

function actions.presets()
	local n = 0
	for pset in greffon:get_info():get_presets(false):iter() do
		if not pset.user then
			rapport("préréglage d'usine d'Ardour : %s\t%s", pset.label, pset.uri)
			n = n + 1
		end
	end
	assert(n > 0, "Ardour ne liste aucun préréglage d'usine")
end

function actions.preset(nom)
	local pset = greffon:preset_by_label(nom)
	assert(pset and pset.valid, "préréglage « " .. nom .. " » introuvable dans Ardour")
	assert(greffon:load_preset(pset), "Ardour n'a pas chargé le préréglage « " .. nom .. " »")
	rapport("préréglage chargé par Ardour : %s (%s)", greffon:last_preset().label, greffon:last_preset().uri)
	attendreDeuxBlocs()
end

function actions.exporter(chemin)
	local dossierSortie, nom = chemin:match("^(.*)/([^/]+)%.wav$")
	attendreAlignement()
	local export = Session:simple_export()
	assert(export:set_preset(presetExport), "préréglage d'export absent")
	export:set_folder(dossierSortie)
	export:set_name(nom)
	export:set_range(0, debut + longueur)
	assert(export:run_export(), "export de " .. chemin .. " en échec")
	export = nil
	assert(io.open(chemin, "rb"), "export " .. chemin .. " absent"):close()
end

function actions.desactiver()
	proc:deactivate()
end

function actions.activer()
	proc:activate()
end

-- Whether the plug-in is bypassed only means something while the insert is active.
local function etat()
	if not proc:active() then
		return "inactif"
	end
	return "actif, " .. (insert:enabled() and "en service" or "contourné")
end

-- Ardour's bypass of an insert uses the plug-in's own bypass when the plug-in designates one (the
-- VST3's bypass parameter, the LV2's lv2:enabled port), and deactivates the insert otherwise: the
-- insert staying active shows which one happened.
function actions.contourner()
	insert:enable(false)
	rapport("contournement d'Ardour : insert %s", etat())
	assert(proc:active() and not insert:enabled(), "Ardour n'a pas contourné le greffon par son propre contournement")
end

function actions.etat(attendu)
	rapport("insert rouvert : %s", etat())
	assert(etat() == attendu, "insert rouvert dans l'état « " .. etat() .. " », attendu « " .. attendu .. " »")
end

function actions.sauver(nom)
	assert(Session:save_state(nom or "", false, false, false, false, false) == 0, "enregistrement impossible")
end

function actions.voies()
	rapport("voies : piste %d entrée(s) ; greffon %d entrées et %d sorties natives ; Ardour lui donne %d entrée(s) et en prend %d sortie(s)",
		piste:n_inputs():n_audio(), insert:natural_input_streams():n_audio(),
		insert:natural_output_streams():n_audio(), insert:input_streams():n_audio(), insert:output_streams():n_audio())
	rapport("blocs d'Ardour : %d échantillons", Session:get_block_size())
	-- An installed copy must not stand in for the bundle under test (Ardour gives no path for an
	-- LV2, which the driver finds through LV2_PATH alone).
	if vst3 then
		local chemin, prive = greffon:get_info().path, os.getenv("VST3_PATH")
		rapport("VST3 chargé : %s", chemin)
		assert(not prive or chemin:sub(1, #prive) == prive, "le VST3 chargé n'est pas celui de " .. prive)
	end
end

function actions.raccord(nom)
	local vers = {}
	for r in Session:get_routes():iter() do
		local relie = false
		for i = 0, piste:n_outputs():n_audio() - 1 do
			for j = 0, r:n_inputs():n_audio() - 1 do
				relie = relie or piste:output():audio(i):connected_to(r:input():audio(j):name())
			end
		end
		if relie then
			table.insert(vers, r:name())
		end
	end
	rapport("la piste alimente : %s", table.concat(vers, ", "))
	assert(#vers == 1 and vers[1] == nom, "la piste devrait alimenter " .. nom .. " seul")
end

for i = 5, #arg do
	local nom, valeur = arg[i]:match("^([%a]+):?(.*)$")
	local action = assert(actions[nom], "action inconnue : " .. arg[i])
	action(valeur ~= "" and valeur or nil)
end

-- Lua must hold nothing of the session when it closes.
greffon = nil
insert = nil
proc = nil
piste = nil
collectgarbage()
close_session()
print("étape terminée")
