<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Warm Pad" pack="User" product_name="PassThrough" product_version="9.37"
        preset_name="Warm Pad" id="7" price="0" dirty="0" tags="soft pad">
  " QIndex="0" pitsh_QIndex="0" value="-6."%" QIndex="0" pit<?xml version="1.0" encoding="UTF-8"?>

ch_QIndex="0" value="10.0"><Automator/>ods="2" numOfMetaMods="0" numOfMidiMods="0" loaded_preset="Warm Pad">
    <intPlEugnabled UnQ_Prop_CurrentRange_<Preset name="Old"m0"><Automator/></Volume>
      <Pan units="%" QIndex="0" pitch_QIndex="0" value="10.0"><Automator/>ods="2" numOfMetaMods="0" numOfMidiMods="0" loaded_preset="Warm Pad">
    <intPlEug<Preset name="Warm Pad" pack="User" product_name="PassThrough" product_version="9.37"
        preset_name="Warm Pad" id="7" price="0" dirty="0" tags="soft pad">
  <asset id="11" owned="1" prod<PÿÿÿÿÿresxRangk_min;"0"
                   t>dia/Pack/clip_one.flac"/>
  <PassThrough productValue="6" numOfMods="2" numOfMetaMods="0" numOfMidiMods="0" loaded_preset="Warm Pad"nabled UnQ_Prop_CurrentRange_<Preset name="Old"min="0.0" UnQ_>
    <intPlugEnabled UnQ_Prop_CurrentRProp_Cange_mi